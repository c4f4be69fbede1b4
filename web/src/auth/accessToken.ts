import type { Clock, TimerHandle } from "../shared/clock";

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

/** The daemon's answer to a refresh: a new access token and its lifetime in seconds. */
export interface AccessTokenAnswer {
  access_token?: unknown;
  expires_in?: unknown;
}

export interface AccessTokenDeps {
  /** Asks the daemon for a new access token ("/auth/token"); the signal drops a stuck request. */
  client: { requestToken(signal: AbortSignal): Promise<AccessTokenAnswer | null | undefined> };
  clock: Clock;
  /** Told when a refresh failed for good and the token was dropped. */
  onExpired(): void;
}

export interface AccessTokenStore {
  set(token: string, expiresInSeconds: number): void;
  get(): string | null;
  clear(): void;
  refresh(): Promise<string | null>;
  /** Called with each new token, or null when it is cleared; returns the unsubscribe function. */
  onSessionChange(listener: (token: string | null) => void): () => void;
  /** Called with each newly set token; returns the unsubscribe function. */
  onSet(listener: (token: string) => void): () => void;
}

export function createAccessTokenStore(deps: AccessTokenDeps): AccessTokenStore {
  const { client, clock } = deps;
  let token: string | null = null;
  let timer: TimerHandle;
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
    if (timer !== undefined) clock.clearTimeout(timer);
    timer = undefined;
  }

  function schedule(delayMs: number): void {
    stopTimer();
    timer = clock.setTimeout(() => {
      timer = undefined;
      // Failures are handled inside refresh (retry or sign-out); nobody awaits a scheduled one.
      refresh().catch(() => undefined);
    }, delayMs);
  }

  function set(next: string, expiresInSeconds: number): void {
    stopTimer();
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
    call(sessionListeners, null);
  }

  async function requestToken(): Promise<string> {
    const abort = new AbortController();
    let timeout: TimerHandle;
    const timedOut = new Promise<never>((_, reject) => {
      timeout = clock.setTimeout(() => {
        reject(new Error(REFRESH_TIMEOUT));
        // Drop the stuck request too, so the next refresh is not merged into it.
        abort.abort();
      }, REFRESH_TIMEOUT_MS);
    });
    try {
      const answer = await Promise.race([client.requestToken(abort.signal), timedOut]);
      const access = answer && typeof answer.access_token === "string" ? answer.access_token : "";
      // An empty answer is a failed refresh, not a sign-out: keeping the user signed in without a token
      // would only fail every later request.
      if (!access) throw new Error(REFRESH_EMPTY);
      set(access, Number(answer?.expires_in));
      return access;
    } finally {
      clock.clearTimeout(timeout);
    }
  }

  function refresh(): Promise<string | null> {
    if (inFlight) return inFlight;
    const running = requestToken().catch((error: unknown) => {
      if (isTerminalRefreshError(error)) {
        clear();
        deps.onExpired();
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

  return {
    set,
    get: () => token,
    clear,
    refresh,
    onSessionChange(listener) {
      sessionListeners.add(listener);
      return () => void sessionListeners.delete(listener);
    },
    onSet(listener) {
      setListeners.add(listener);
      return () => void setListeners.delete(listener);
    },
  };
}
