import { DAEMON_FAILURE_TEXT, classifyDaemonFailure, daemonFetch } from "../daemon/client";
import { accountApiBaseUrl, daemonBaseUrl, vaskServerBaseUrl } from "../../native/runtime";
import { accessTokenStore } from "../../auth/pageAccessToken";
import { AuthRequestError, errorFromResponse, platformMessage } from "./errors";
import { cloudIdentityKey, onCloudIdentityChange } from "../../auth/cloudIdentity";
import { CloudAccessTokenError, clearCloudAccessTokenCache, getCloudAccessToken } from "./cloudToken";
import { getDesktopSessionToken, onDesktopSessionChange } from "../../auth/desktopSession";

export { AuthRequestError, parseRetryAfter } from "./errors";
export type { AuthRequestErrorInit, AuthTargetKind } from "./errors";

// One transport for the daemon's auth routes and the cloud account service: credentials, a short
// answer cache, merging of identical requests in flight, and a fence that keeps answers meant for
// one signed-in identity from reaching another.

const GATEWAY_PREFIX = "/gateway";
const DEFAULT_LIFETIME_MS = 30_000;
const LIFETIMES_MS: Record<string, number> = {
  "/api/v1/user/points": 20_000,
  "/api/v1/billing/statement": 20_000,
};
const NEVER_CACHED = new Set([
  "/auth/status",
  "/auth/sse-ticket",
  "/api/v1/prompt-tips/new-session",
  "/api/v1/user/help-center/customer-service",
]);
const NEVER_CACHED_PREFIXES = [
  "/api/v1/user/cards",
  "/api/v1/user/follow-requests",
  "/api/v1/user/relationship",
  "/api/v1/user/presence",
  "/api/v1/user/blocks",
];
const APP_ID_HEADERS = ["X-Vask-App-Id", "X-Tond-App-Id"];

interface Route {
  kind: "daemon" | "cloud";
  base: string;
  path: string;
}

interface CacheEntry {
  at: number;
  value: unknown;
  kind: Route["kind"];
  url: string;
}

interface Pending {
  promise: Promise<unknown>;
  kind: Route["kind"];
  method: string;
}

const answers = new Map<string, CacheEntry>();
const inFlight = new Map<string, Pending>();

let generation = 0;
let generationAbort = new AbortController();
let lastPair: string | undefined;

function currentPair(): string {
  return JSON.stringify([getDesktopSessionToken() ?? "", cloudIdentityKey() ?? ""]);
}

/**
 * A new signed-in identity (or session, or a sign-out): cloud work in flight is aborted, and every
 * cached answer and every merged read is dropped, so nothing read for the previous identity is served
 * to the next one. A refresh that keeps the identity does not come here.
 */
function advanceGeneration(): void {
  generation += 1;
  lastPair = currentPair();
  generationAbort.abort();
  generationAbort = new AbortController();
  answers.clear();
  for (const [key, pending] of inFlight) {
    if (pending.kind === "cloud" || pending.method === "GET") inFlight.delete(key);
  }
}

onCloudIdentityChange(() => advanceGeneration());
onDesktopSessionChange(() => advanceGeneration());

function cloudGeneration(): number {
  const pair = currentPair();
  if (lastPair === undefined) lastPair = pair;
  else if (pair !== lastPair) advanceGeneration();
  return generation;
}

function route(path: string): Route {
  if (path.startsWith(`${GATEWAY_PREFIX}/`)) {
    const rest = path.slice(GATEWAY_PREFIX.length);
    const base = rest.startsWith("/api/v1/prompt-tips/") ? vaskServerBaseUrl() : accountApiBaseUrl();
    return { kind: "cloud", base, path: rest };
  }
  return { kind: "daemon", base: daemonBaseUrl(), path };
}

function pathOnly(path: string): string {
  return path.replace(/[?#].*$/, "");
}

function isNeverCached(path: string): boolean {
  const bare = pathOnly(path);
  return NEVER_CACHED.has(bare) || NEVER_CACHED_PREFIXES.some((prefix) => bare.startsWith(prefix));
}

function lifetime(path: string): number {
  return LIFETIMES_MS[pathOnly(path)] ?? DEFAULT_LIFETIME_MS;
}

/**
 * Two requests share one network request only when nothing they send differs: the body and the app
 * the request speaks for are part of the key, so two different writes are both sent.
 */
function requestKey(route: Route, method: string, headers: Headers, body: string, operationId?: string): string {
  let key = `${method}:${route.base}:${route.path}`;
  if (route.kind === "cloud") {
    key =
      `cloud:${generation}:${key}|operation:${operationId ?? route.path}` +
      `|profile:${headers.get("x-vask-profile") ?? ""}|locale:${headers.get("accept-language") ?? ""}`;
  }
  const apps = APP_ID_HEADERS.map((name) => headers.get(name) ?? "").join(",");
  return `${key}|apps:${apps}|body:${body}`;
}

async function parseAnswer(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function withHeaders(first: Record<string, string>, callerHeaders: HeadersInit | undefined, body: unknown): Headers {
  const headers = new Headers(first);
  // A multipart form carries its own content type (with the boundary).
  if (typeof FormData !== "undefined" && body instanceof FormData) headers.delete("Content-Type");
  new Headers(callerHeaders).forEach((value, name) => headers.set(name, value));
  return headers;
}

async function sendDaemon(route: Route, init: RequestInit): Promise<unknown> {
  const first: Record<string, string> = { "Content-Type": "application/json" };
  const access = accessTokenStore.get();
  if (access) first.Authorization = `Bearer ${access}`;
  const session = getDesktopSessionToken();
  if (session) {
    first["X-Vask-Session"] = session;
    first["X-Tond-Session"] = session;
  }
  const url = route.base + route.path;
  let response: Response;
  try {
    response = await daemonFetch(url, {
      ...init,
      credentials: "omit",
      headers: withHeaders(first, init.headers, init.body),
    });
  } catch (error) {
    const networkKind = await classifyDaemonFailure(error, route.base);
    const detail = platformMessage(error);
    throw new AuthRequestError({
      status: 0,
      code: "network_error",
      targetKind: "daemon",
      networkKind,
      message:
        `无法连接本机守护进程 vask-daemon ${route.base}（${DAEMON_FAILURE_TEXT[networkKind]}）` +
        (detail ? `：${detail}` : "") +
        "。请确认桌面端已启动本机服务。",
    });
  }
  if (!response.ok) throw await errorFromResponse(response, "daemon");
  return parseAnswer(response);
}

async function cloudBearer(): Promise<string> {
  try {
    return (await getCloudAccessToken()).accessToken;
  } catch (error) {
    if (error instanceof CloudAccessTokenError) {
      throw new AuthRequestError({
        status: error.status,
        message: error.message,
        code: error.code,
        retryAfter: error.retryAfter,
        targetKind: "cloud",
      });
    }
    throw error;
  }
}

/** One signal for several; `release` detaches it again so long-lived signals do not collect listeners. */
function combineSignals(signals: Array<AbortSignal | null | undefined>): { signal: AbortSignal; release: () => void } {
  const controller = new AbortController();
  const detach: Array<() => void> = [];
  for (const signal of signals) {
    if (!signal) continue;
    if (signal.aborted) {
      controller.abort(signal.reason);
      break;
    }
    const onAbort = () => controller.abort(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    detach.push(() => signal.removeEventListener("abort", onAbort));
  }
  return { signal: controller.signal, release: () => detach.forEach((off) => off()) };
}

function ownerChanged(): AuthRequestError {
  return new AuthRequestError({
    status: 0,
    message: "账号已切换，请重新读取",
    code: "account_owner_changed",
    targetKind: "cloud",
  });
}

async function sendCloud(route: Route, init: RequestInit, startedIn: number): Promise<unknown> {
  const method = (init.method ?? "GET").toUpperCase();
  const combined = method === "GET" ? combineSignals([generationAbort.signal, init.signal]) : undefined;
  try {
    return await sendCloudWith(route, init, startedIn, combined ? combined.signal : init.signal);
  } finally {
    combined?.release();
  }
}

async function sendCloudWith(
  route: Route,
  init: RequestInit,
  startedIn: number,
  signal: AbortSignal | null | undefined,
): Promise<unknown> {
  const url = route.base + route.path;
  const attempt = async (): Promise<Response> => {
    const first = { "Content-Type": "application/json", Authorization: `Bearer ${await cloudBearer()}` };
    const headers = withHeaders(first, init.headers, init.body);
    try {
      return await fetch(url, { ...init, signal, credentials: "omit", headers });
    } catch (error) {
      if (generation !== startedIn) throw ownerChanged();
      if (init.signal?.aborted) throw error;
      const detail = platformMessage(error);
      throw new AuthRequestError({
        status: 0,
        code: "network_error",
        targetKind: "cloud",
        message: `无法连接云端服务 ${route.base}` + (detail ? `：${detail}` : "") + "。请检查网络连接后重试。",
      });
    }
  };
  let response = await attempt();
  if (response.status === 401) {
    // The cloud token may have expired before its cache entry did: one more try with a fresh one.
    clearCloudAccessTokenCache();
    response = await attempt();
  }
  if (generation !== startedIn) throw ownerChanged();
  if (!response.ok) throw await errorFromResponse(response, "cloud");
  const value = await parseAnswer(response);
  if (generation !== startedIn) throw ownerChanged();
  return value;
}

/**
 * The transport: a path under /gateway/ goes to the cloud (prompt tips to the server, everything else
 * to the account service), any other path to the daemon. Resolves to the parsed JSON answer; rejects
 * with AuthRequestError (a caller's own abort rejects as the abort).
 */
export function gatewayRequest<T = unknown>(path: string, init: RequestInit = {}, operationId?: string): Promise<T> {
  const target = route(path);
  const method = (init.method ?? "GET").toUpperCase();
  const startedIn = target.kind === "cloud" ? cloudGeneration() : generation;
  const headers = new Headers(init.headers);
  const body = init.body;
  const mergeable =
    (target.kind === "daemon" || method === "GET") && (body === undefined || body === null || typeof body === "string");
  const key = mergeable ? requestKey(target, method, headers, typeof body === "string" ? body : "", operationId) : "";
  const cacheable = mergeable && method === "GET" && !isNeverCached(target.path);
  const url = target.base + target.path;

  if (cacheable) {
    const hit = answers.get(key);
    if (hit && Date.now() - hit.at < lifetime(target.path)) return Promise.resolve(hit.value as T);
    if (hit) answers.delete(key);
  }
  if (mergeable) {
    const pending = inFlight.get(key);
    if (pending) return pending.promise as Promise<T>;
  }

  const sending =
    target.kind === "cloud"
      ? sendCloud(target, { ...init, method }, startedIn)
      : sendDaemon(target, { ...init, method });
  const promise = sending.then((value) => {
    if (cacheable && generation === startedIn) answers.set(key, { at: Date.now(), value, kind: target.kind, url });
    return value;
  });
  if (mergeable) {
    const entry: Pending = { promise, kind: target.kind, method };
    inFlight.set(key, entry);
    const settle = () => {
      if (inFlight.get(key) === entry) inFlight.delete(key);
    };
    promise.then(settle, settle);
  }
  return promise as Promise<T>;
}

/** Drops cached cloud GETs whose address is `url` itself or lies under it ("/" or "?" follows). */
export function invalidateCloudAnswers(url: string): void {
  for (const [key, entry] of answers) {
    if (entry.kind !== "cloud") continue;
    if (entry.url === url || entry.url.startsWith(`${url}/`) || entry.url.startsWith(`${url}?`)) answers.delete(key);
  }
}
