import { updateCloudIdentity } from "./cloudIdentity";
import { clearCloudAccessTokenCache } from "./cloudToken";
import { gatewayRequest } from "./gateway";

// The page's short-lived access token (memory only), refreshed from the daemon a minute before it
// expires. Refreshes are merged; a failure that cannot heal signs the page out, any other keeps the
// token and tries again with a growing pause.

const REFRESH_LEAD_S = 60;
const MIN_REFRESH_DELAY_MS = 1_000;
const REFRESH_TIMEOUT_MS = 10_000;
const RETRY_BASE_MS = 30_000;
const RETRY_MAX_MS = 300_000;

export const REFRESH_TIMEOUT = "refresh_timeout";
export const REFRESH_EMPTY = "refresh_empty";

const TERMINAL_CODES = new Set([
  "cloud_jwt_expired",
  "device_session_invalid",
  "not_logged_in",
  "unauthorized",
  "invalid_grant",
  "invalid_refresh_token",
  "cloud_env_mismatch",
  "native_login_disabled",
]);
const RECOVERABLE_CODES = new Set(["cloud_refresh_unavailable", "network_error", "local_auth_required"]);

/** A refresh failure that no retry can heal: the desktop session itself is gone or refused. */
export function isTerminalRefreshError(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const { message, code, status } = error as { message?: unknown; code?: unknown; status?: unknown };
  if (message === REFRESH_TIMEOUT || message === REFRESH_EMPTY) return false;
  if (typeof code === "string" && code) {
    if (TERMINAL_CODES.has(code)) return true;
    if (RECOVERABLE_CODES.has(code)) return false;
  }
  return status === 401 || status === 403;
}

type Listener<T> = (value: T) => void;

let token: string | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
let inFlight: Promise<string | null> | null = null;
let retries = 0;
const sessionListeners = new Set<Listener<string | null>>();
const setListeners = new Set<Listener<string>>();

function call<T>(listeners: Set<Listener<T>>, value: T): void {
  for (const listener of [...listeners]) {
    try {
      listener(value);
    } catch (error) {
      console.error("[auth] token listener failed", error);
    }
  }
}

function stopTimer(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
}

function schedule(delayMs: number): void {
  stopTimer();
  timer = setTimeout(() => {
    timer = undefined;
    // Failures are handled inside refresh (retry or sign-out); nobody awaits a scheduled one.
    refresh().catch(() => undefined);
  }, delayMs);
}

function set(next: string, expiresInSeconds: number): void {
  stopTimer();
  clearCloudAccessTokenCache();
  token = next;
  retries = 0;
  const seconds = Number.isFinite(expiresInSeconds) ? expiresInSeconds : 0;
  schedule(Math.max((seconds - REFRESH_LEAD_S) * 1000, MIN_REFRESH_DELAY_MS));
  call(sessionListeners, next);
  call(setListeners, next);
}

function clear(): void {
  stopTimer();
  token = null;
  retries = 0;
  clearCloudAccessTokenCache();
  call(sessionListeners, null);
}

function postAuthExpired(): void {
  const origin = window.location.origin;
  window.postMessage({ type: "authExpired" }, origin && origin !== "null" ? origin : "*");
}

async function requestToken(): Promise<string> {
  const abort = new AbortController();
  let timeout: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timeout = setTimeout(() => {
      reject(new Error(REFRESH_TIMEOUT));
      // Drop the stuck request too, so the next refresh is not merged into it.
      abort.abort();
    }, REFRESH_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([
      gatewayRequest<{ access_token?: unknown; expires_in?: unknown } | null>("/auth/token", { method: "POST", signal: abort.signal }),
      timedOut,
    ]);
    const access = answer && typeof answer.access_token === "string" ? answer.access_token : "";
    // An empty answer is a failed refresh, not a sign-out: keeping the user signed in without a token
    // would only fail every later request.
    if (!access) throw new Error(REFRESH_EMPTY);
    set(access, Number(answer?.expires_in));
    return access;
  } finally {
    clearTimeout(timeout);
  }
}

function refresh(): Promise<string | null> {
  if (inFlight) return inFlight;
  const running = requestToken().catch((error: unknown) => {
    if (isTerminalRefreshError(error)) {
      clear();
      postAuthExpired();
    } else if (token !== null) {
      schedule(Math.min(RETRY_BASE_MS * 2 ** retries, RETRY_MAX_MS));
      retries += 1;
    }
    throw error;
  });
  inFlight = running;
  const settle = () => {
    if (inFlight === running) inFlight = null;
  };
  running.then(settle, settle);
  return running;
}

export const accessTokenStore = {
  set,
  get: (): string | null => token,
  clear,
  refresh,
  onSessionChange(listener: (token: string | null) => void): () => void {
    sessionListeners.add(listener);
    return () => void sessionListeners.delete(listener);
  },
  onSet(listener: (token: string) => void): () => void {
    setListeners.add(listener);
    return () => void setListeners.delete(listener);
  },
};

// The identity follows every session change first, so other listeners already see the new one.
accessTokenStore.onSessionChange(updateCloudIdentity);
