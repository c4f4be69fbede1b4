import { invokeDesktop, isInShell } from "../../native/bridge";
import { DESKTOP_COMMANDS } from "../../native/commands";

// The daemon's local token, asked from the shell and kept until the daemon's address changes (a
// respawned daemon on another port may have written a new one) or the daemon says it is stale.
// undefined: not asked yet; null: known to be absent.
let cached: string | null | undefined;

export const LOCAL_TOKEN_HEADER = "X-Vask-Local-Token";

export async function getDaemonLocalToken(): Promise<string | null> {
  if (cached !== undefined) return cached;
  const call = isInShell() ? invokeDesktop(DESKTOP_COMMANDS.desktopDaemonLocalToken) : undefined;
  if (!call) {
    cached = null;
    return null;
  }
  try {
    const answer = await call;
    const token = typeof answer === "string" ? answer.trim() : "";
    // An empty answer is not remembered: the daemon may not have written its file yet.
    if (!token) return null;
    cached = token;
    return token;
  } catch {
    cached = null;
    return null;
  }
}

export function invalidateDaemonLocalToken(): void {
  cached = undefined;
}

export async function daemonAuthHeaders(): Promise<Record<string, string>> {
  const token = await getDaemonLocalToken();
  return token ? { [LOCAL_TOKEN_HEADER]: token } : {};
}

async function isStaleLocalToken(response: Response): Promise<boolean> {
  if (response.status !== 401) return false;
  try {
    const body = JSON.parse(await response.clone().text()) as { error?: unknown } | null;
    return !!body && typeof body === "object" && body.error === "local_auth_required";
  } catch {
    return false;
  }
}

/** Sends once more, with a freshly asked token, when the daemon reports a stale one. Never a third time. */
export async function withDaemonAuthRetry(send: () => Promise<Response>): Promise<Response> {
  const first = await send();
  if (!(await isStaleLocalToken(first))) return first;
  invalidateDaemonLocalToken();
  return send();
}

function headerEntries(headers: HeadersInit | undefined): Array<[string, string]> {
  if (!headers) return [];
  if (headers instanceof Headers) return [...headers.entries()];
  if (Array.isArray(headers)) return headers.map(([k, v]) => [k, v] as [string, string]);
  return Object.entries(headers);
}

/**
 * A request to the daemon with its local token. HTTP errors are answers; only a network failure
 * rejects. A caller's header of the same name (any case) wins over the token header.
 */
export function daemonFetch(url: string, init: RequestInit = {}): Promise<Response> {
  return withDaemonAuthRetry(async () => {
    const headers = new Headers(await daemonAuthHeaders());
    for (const [name, value] of headerEntries(init.headers)) headers.set(name, value);
    return fetch(url, { ...init, headers });
  });
}

export type DaemonFailureClass = "refused" | "timeout" | "cors";

export const DAEMON_FAILURE_TEXT: Record<DaemonFailureClass, string> = {
  refused: "连接被拒绝",
  timeout: "请求超时",
  cors: "端口有应答但拒绝跨域访问",
};

const CLASSIFY_PROBE_MS = 1_500;

function isTimeoutOrAbort(error: unknown): boolean {
  const name = error && typeof error === "object" ? (error as { name?: unknown }).name : undefined;
  return name === "TimeoutError" || name === "AbortError";
}

/**
 * Why a daemon request failed at the network level. A page cannot see a CORS refusal directly, so an
 * opaque probe of the port's /health tells "something answers but refused us" from "nothing there".
 */
export async function classifyDaemonFailure(error: unknown, baseUrl: string): Promise<DaemonFailureClass> {
  if (isTimeoutOrAbort(error)) return "timeout";
  let origin: string;
  try {
    origin = new URL(baseUrl).origin;
  } catch {
    return "refused";
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), CLASSIFY_PROBE_MS);
  try {
    await fetch(`${origin}/health`, { mode: "no-cors", cache: "no-store", signal: controller.signal });
    return "cors";
  } catch (probeError) {
    return isTimeoutOrAbort(probeError) ? "timeout" : "refused";
  } finally {
    clearTimeout(timer);
  }
}
