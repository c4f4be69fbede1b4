import { type Clock, systemClock } from "../../shared/clock";
import { checkFriendCommand } from "./commandFrame";
import { CLASS_RULES, COMMAND_PATH, type FriendRequestClass } from "./requestClasses";
import { FriendServiceError } from "./serviceError";

// The one way into the daemon's friend service. Every request is bound to the account signed in
// when it started: a reply that arrives after a sign-out or an account switch never reaches its
// caller, and nothing goes out without the owner header the daemon checks.

export const FRIEND_OWNER_HEADER = "x-vask-friend-owner";
const CODE = /^[a-z][a-z0-9_]{0,80}$/;
const BUSY_RETRY_MS = 100;
const STREAM_ERROR_LIMIT = 256 * 1024;
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

export interface FriendOwnerSource {
  /** The numeric user id of the signed-in account, or null. */
  owner(): string | null;
  /** Rises whenever the identity changes or the user signs out. */
  revision(): number;
  onChange(listener: () => void): () => void;
}

export interface FriendClientDeps {
  owner: FriendOwnerSource;
  baseUrl: () => string;
  /** The daemon transport (local token, one retry on a stale token). */
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  clock?: Clock;
}

export type FriendBody = unknown;

export interface FriendRequestDescriptor {
  class: FriendRequestClass;
  path: string;
  method: "GET" | "POST";
  body?: FriendBody;
  mode: "json" | "stream";
  signal?: AbortSignal;
  ownerRevision?: number;
  timeoutMs?: number;
  replyLimit?: number;
}

export interface OwnerContext {
  owner: string;
  /** Throws "stale_owner_context" once the account is no longer the one captured. */
  current(): void;
}

const isBytes = (body: unknown): body is Blob | Uint8Array | ArrayBuffer =>
  (typeof Blob !== "undefined" && body instanceof Blob) || body instanceof Uint8Array || body instanceof ArrayBuffer;

export function normaliseErrorCode(envelope: unknown): string {
  const error = envelope && typeof envelope === "object" ? (envelope as { error?: unknown }).error : undefined;
  const code = error && typeof error === "object" ? (error as { code?: unknown }).code : error;
  return typeof code === "string" && CODE.test(code) ? code : "friend_request_failed";
}

function loopbackWithoutUser(base: string): boolean {
  try {
    const url = new URL(base);
    return (
      (url.protocol === "http:" || url.protocol === "https:") &&
      LOOPBACK_HOSTS.has(url.hostname) &&
      url.username === "" &&
      url.password === ""
    );
  } catch {
    return false;
  }
}

interface Checked {
  path: string;
  method: "GET" | "POST";
  body: FriendBody;
  route: string;
  timeoutMs: number;
  limit: number;
  busyRetried: boolean;
  busyCodes: readonly string[];
  noCache: boolean;
}

function checkDescriptor(d: FriendRequestDescriptor, baseUrl: string): Checked {
  const rules = Object.hasOwn(CLASS_RULES, d.class) ? CLASS_RULES[d.class] : undefined;
  if (!rules) throw new FriendServiceError("invalid_request", 400);
  const refused = () => new FriendServiceError("invalid_request", rules.fileClass ? 409 : 400);
  const route = typeof d.path === "string" ? rules.route(d.path) : null;
  if (route === null) throw refused();
  const hasBody = d.body !== undefined;
  const methodOk =
    d.class === "command" || d.class === "file-json" || d.class === "file-stream"
      ? d.method === "POST" && (d.class !== "command" || hasBody)
      : d.method === (hasBody ? "POST" : "GET");
  const modeOk = d.mode === (d.class === "file-stream" ? "stream" : "json");
  if (!methodOk || !modeOk) throw refused();
  const body = d.class === "command" ? checkFriendCommand(d.body) : d.body;
  const noCache = d.class === "reception" && route === "pending-key";
  if (noCache && !loopbackWithoutUser(baseUrl)) throw new FriendServiceError("friend_pending_storage_unavailable", 503);
  const timeoutMs = rules.timeoutMs(route, body);
  const limit = rules.replyLimit(route);
  if (
    (d.timeoutMs !== undefined && d.timeoutMs !== timeoutMs) ||
    (d.replyLimit !== undefined && d.replyLimit !== limit)
  )
    throw refused();
  return {
    path: d.path,
    method: d.method,
    body,
    route,
    timeoutMs,
    limit,
    busyRetried: rules.busyRetried(route, d.method, body),
    busyCodes: rules.busyCodes,
    noCache,
  };
}

/** Reads a JSON reply of at most `limit` bytes; the reader is always let go of. */
async function readJson(response: Response, limit: number): Promise<unknown> {
  if (response.status === 204) return null;
  if (!response.body) throw new FriendServiceError("invalid_response", 502);
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) throw new FriendServiceError("response_too_large", 502);
      chunks.push(value);
    }
  } finally {
    void reader.cancel().catch(() => undefined);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  try {
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    throw new FriendServiceError("invalid_response", 502);
  }
}

function retryAfter(response: Response, envelope: unknown): number | undefined {
  const error = envelope && typeof envelope === "object" ? (envelope as { error?: unknown }).error : undefined;
  const fromBody = error && typeof error === "object" ? (error as { retryAfterMs?: unknown }).retryAfterMs : undefined;
  if (typeof fromBody === "number" && Number.isSafeInteger(fromBody) && fromBody >= 0) return fromBody;
  const header = Number(response.headers.get("retry-after"));
  return response.headers.has("retry-after") && Number.isFinite(header) && header >= 0 ? header * 1000 : undefined;
}

export function createFriendClient(deps: FriendClientDeps) {
  const clock = deps.clock ?? systemClock;

  function captureOwnerContext(): OwnerContext {
    const owner = deps.owner.owner();
    if (!owner) throw new FriendServiceError("not_logged_in", 401);
    const revision = deps.owner.revision();
    return {
      owner,
      current() {
        if (deps.owner.revision() !== revision || deps.owner.owner() !== owner)
          throw new FriendServiceError("stale_owner_context", 403);
      },
    };
  }

  async function attempt(d: FriendRequestDescriptor, c: Checked): Promise<unknown> {
    const revision = d.ownerRevision ?? deps.owner.revision();
    const owner = deps.owner.owner();
    if (!owner) throw new FriendServiceError("not_logged_in", 401);
    const stale = () => new FriendServiceError("stale_owner_context", 403);
    const check = () => {
      if (deps.owner.revision() !== revision || deps.owner.owner() !== owner) throw stale();
    };
    check();

    const controller = new AbortController();
    const abort = (reason: unknown) => {
      if (!controller.signal.aborted) controller.abort(reason);
    };
    const timer = clock.setTimeout(
      () => abort(new DOMException("The friend request timed out.", "TimeoutError")),
      c.timeoutMs,
    );
    const unsubscribe = deps.owner.onChange(() => {
      if (deps.owner.revision() !== revision || deps.owner.owner() !== owner) abort(stale());
    });
    const onCallerAbort = () => abort(d.signal!.reason);
    if (d.signal?.aborted) onCallerAbort();
    d.signal?.addEventListener("abort", onCallerAbort);
    const signal = controller.signal;
    try {
      check();
      const headers: Record<string, string> = {
        "Content-Type": isBytes(c.body) ? "application/octet-stream" : "application/json",
      };
      check();
      headers[FRIEND_OWNER_HEADER] = owner;
      const init: RequestInit = {
        method: c.method,
        credentials: "omit",
        redirect: "error",
        headers,
        signal,
        ...(c.body === undefined ? {} : { body: isBytes(c.body) ? (c.body as BodyInit) : JSON.stringify(c.body) }),
        ...(c.noCache ? { cache: "no-store" as RequestCache } : {}),
      };
      let response: Response;
      try {
        response = await deps.fetch(deps.baseUrl().replace(/\/+$/, "") + c.path, init);
      } catch (error) {
        if (signal.aborted) throw signal.reason;
        if (error instanceof FriendServiceError) throw error;
        throw new FriendServiceError("friend_request_failed", 503);
      }
      if (signal.aborted) {
        void response.body?.cancel().catch(() => undefined);
        throw signal.reason;
      }
      const result =
        d.mode === "stream" ? await readStream(response, c.limit, check, signal) : await readEnvelope(response, c, d);
      check();
      return result;
    } catch (error) {
      // A read broken off by the combined signal fails with that signal's reason (timeout, owner
      // change or the caller's own), not with the reader's abort error.
      if (signal.aborted && !(error instanceof FriendServiceError)) throw signal.reason;
      throw error;
    } finally {
      clock.clearTimeout(timer);
      unsubscribe();
      d.signal?.removeEventListener("abort", onCallerAbort);
    }

    async function readEnvelope(response: Response, checked: Checked, descriptor: FriendRequestDescriptor) {
      const envelope = await readJson(response, checked.limit);
      check();
      const ok = envelope && typeof envelope === "object" ? (envelope as { ok?: unknown }).ok : undefined;
      const success = descriptor.class === "command" ? ok === true : !!ok;
      if (response.ok && success) return (envelope as { data?: unknown }).data;
      if (envelope === null) throw new FriendServiceError("invalid_response", 502);
      throw new FriendServiceError(normaliseErrorCode(envelope), response.status, retryAfter(response, envelope));
    }
  }

  async function readStream(response: Response, limit: number, check: () => void, signal: AbortSignal): Promise<Blob> {
    if (!response.ok) {
      const envelope = await readJson(response, STREAM_ERROR_LIMIT);
      throw new FriendServiceError(normaliseErrorCode(envelope), response.status, retryAfter(response, envelope));
    }
    const tooLarge = () => new FriendServiceError("friend_attachment_preview_too_large", 409);
    const header = response.headers.get("content-length");
    const declared = header !== null && /^\d+$/.test(header.trim()) ? Number(header) : Number.NaN;
    if (!response.body || !Number.isSafeInteger(declared) || declared > limit) {
      void response.body?.cancel().catch(() => undefined);
      throw tooLarge();
    }
    const reader = response.body.getReader();
    const parts: Uint8Array[] = [];
    let total = 0;
    try {
      for (;;) {
        check();
        if (signal.aborted) throw signal.reason;
        const { done, value } = await reader.read();
        if (done) break;
        total += value.byteLength;
        if (total > limit) throw tooLarge();
        parts.push(value);
      }
    } finally {
      void reader.cancel().catch(() => undefined);
    }
    if (total !== declared) throw new FriendServiceError("friend_attachment_source_changed", 409);
    return new Blob(parts as BlobPart[], { type: response.headers.get("content-type") || "application/octet-stream" });
  }

  function wait(ms: number, signal: AbortSignal | undefined): Promise<void> {
    return new Promise((resolve, reject) => {
      if (signal?.aborted) return reject(signal.reason);
      const onAbort = () => {
        clock.clearTimeout(timer);
        reject(signal!.reason);
      };
      const timer = clock.setTimeout(() => {
        signal?.removeEventListener("abort", onAbort);
        resolve();
      }, ms);
      signal?.addEventListener("abort", onAbort, { once: true });
    });
  }

  async function request<T = unknown>(d: FriendRequestDescriptor): Promise<T> {
    const checked = checkDescriptor(d, deps.baseUrl());
    const revision = d.ownerRevision ?? deps.owner.revision();
    const pinned = { ...d, ownerRevision: revision };
    try {
      return (await attempt(pinned, checked)) as T;
    } catch (error) {
      const busy = checked.busyRetried && error instanceof FriendServiceError && checked.busyCodes.includes(error.code);
      if (!busy) throw error;
    }
    await wait(BUSY_RETRY_MS, d.signal);
    if (deps.owner.revision() !== revision) throw new FriendServiceError("stale_owner_context", 403);
    return (await attempt(pinned, checked)) as T;
  }

  const byBody = (cls: "chat" | "manual" | "reception", path: string, body?: unknown, signal?: AbortSignal) =>
    request({ class: cls, path, method: body === undefined ? "GET" : "POST", body, mode: "json", signal });

  return {
    request,
    captureOwnerContext,
    command: <T = unknown>(operation: string, params: Record<string, unknown> = {}, signal?: AbortSignal) =>
      request<T>({
        class: "command",
        path: COMMAND_PATH,
        method: "POST",
        body: { operation, params },
        mode: "json",
        signal,
      }),
    chat: (path: string, body?: unknown, signal?: AbortSignal) => byBody("chat", `/frends/chat/${path}`, body, signal),
    manual: (path: string, body?: unknown) => byBody("manual", `/frends/manual/${path}`, body),
    reception: (path: string, body?: unknown) => byBody("reception", `/frends/reception/${path}`, body),
  };
}

export type FriendClient = ReturnType<typeof createFriendClient>;
