import { invokeDesktop, isInShell } from "../native/bridge";
import { DESKTOP_COMMANDS } from "../native/commands";
import { openExternal } from "../native/operations";
import type { Clock } from "../shared/clock";
import type { AccessTokenStore } from "./accessToken";
import { asAuthRequestError } from "./loginErrors";
import type { DesktopAuthCallback } from "./serviceEvents";
import { DISPOSED_MESSAGE, Sleeper } from "./sleeper";

/** The keys of the daemon's sign-in status that the interface reads. */
export interface AuthStatus {
  logged_in?: boolean;
  session_token?: string;
  error?: string;
  cloud_state?: { state?: string; [key: string]: unknown } | null;
}

export const LOGIN_DEADLINE_MS = 120_000;
export const LOGIN_POLL_MS = 1_500;
export const RATE_LIMIT_BACKOFF_START_MS = 2_000;
export const RATE_LIMIT_BACKOFF_MAX_MS = 15_000;
export const RATE_LIMIT_HINT = "服务器繁忙，正在等待重试…";
export const LOGIN_WINDOW_NAME = "vask-login";

/** The daemon's sign-in routes and the shell's auth callback link, as signing in uses them. */
export interface SignInClient {
  login(loginHint: string, source: "desktop" | "web"): Promise<{ url: string; state: string }>;
  getAuthStatus(state?: string): Promise<unknown>;
  listenDesktopAuthCallback(callback: (payload: DesktopAuthCallback) => void): Promise<() => void> | (() => void);
  initDesktopSession(token: string): void;
}

export interface SignInDeps {
  client: SignInClient;
  tokens: Pick<AccessTokenStore, "refresh">;
  clock: Clock;
}

export async function getAuthStatus(client: Pick<SignInClient, "getAuthStatus">, state?: string): Promise<AuthStatus> {
  return ((await client.getAuthStatus(state)) ?? {}) as AuthStatus;
}

/** A refresh whose failure (or empty answer) fails the step that needed a token. */
export async function refreshRequired(tokens: Pick<AccessTokenStore, "refresh">): Promise<string> {
  const token = await tokens.refresh();
  if (!token) throw new Error("登录失败");
  return token;
}

export interface LoginOptions {
  /** The busy button's text while the server keeps rate-limiting, or null to show the usual one. */
  onHint?: (hint: string | null) => void;
  /** False once the component that started the login has gone; the flow then stops. */
  alive?: () => boolean;
}

/** How a login ended: signed in, or this page was sent to the login page itself. */
export type LoginOutcome = "signed-in" | "navigated";

interface PollOptions extends SignInDeps, Required<LoginOptions> {
  state?: string;
  popup?: Window;
}

interface AuthCallback {
  url?: unknown;
  state?: unknown;
}

function subscribeAuthCallback(client: SignInClient, handler: (payload: unknown) => void): () => void {
  let off: (() => void) | undefined;
  let ended = false;
  void Promise.resolve(client.listenDesktopAuthCallback(handler)).then(
    (unlisten) => {
      if (ended) unlisten?.();
      else off = unlisten;
    },
    () => undefined,
  );
  return () => {
    ended = true;
    off?.();
  };
}

/** Waits for the daemon to report the login, cut short by the shell's auth callback link. */
async function pollLogin(options: PollOptions): Promise<void> {
  const { clock, client, state, popup } = options;
  const sleeper = new Sleeper(clock);
  const deadline = clock.now() + LOGIN_DEADLINE_MS;
  let backoff = RATE_LIMIT_BACKOFF_START_MS;
  let rateLimited = 0;

  // A callback for another login (another state) must not end this one's wait.
  const onCallback = (payload: unknown) => {
    if (!payload || typeof payload !== "object") return;
    const linkState = (payload as AuthCallback).state;
    if (linkState === undefined || linkState === null || linkState === "" || linkState === state) sleeper.wake();
  };
  let stopListening = () => {};
  if (state) {
    stopListening = subscribeAuthCallback(client, onCallback);
    const pending = invokeDesktop(DESKTOP_COMMANDS.getPendingAuthDeepLink);
    pending?.then(onCallback, () => undefined);
  }

  try {
    while (clock.now() < deadline) {
      if (!options.alive()) throw new Error(DISPOSED_MESSAGE);
      if (popup?.closed) throw new Error("登录窗口已关闭，请重新登录");
      let wait = LOGIN_POLL_MS;
      let status: AuthStatus | undefined;
      try {
        status = await getAuthStatus(client, state);
        backoff = RATE_LIMIT_BACKOFF_START_MS;
        rateLimited = 0;
        options.onHint(null);
      } catch (error) {
        const failure = asAuthRequestError(error);
        if (failure?.status === 429) {
          rateLimited += 1;
          if (rateLimited >= 2) options.onHint(RATE_LIMIT_HINT);
          wait = Math.max((failure.retryAfter ?? 5) * 1_000, backoff);
          backoff = Math.min(backoff * 2, RATE_LIMIT_BACKOFF_MAX_MS);
        }
      }
      if (!options.alive()) throw new Error(DISPOSED_MESSAGE);
      if (status?.error) throw new Error(status.error);
      if (status?.logged_in) {
        if (state && status.session_token) client.initDesktopSession(status.session_token);
        await refreshRequired(options.tokens);
        return;
      }
      await sleeper.sleep(wait);
    }
    throw new Error("登录超时，请重新尝试");
  } finally {
    stopListening();
    sleeper.cancel();
  }
}

function closeQuietly(popup: Window | null | undefined): void {
  try {
    popup?.close();
  } catch {
    // already gone
  }
}

/**
 * The login button. Inside the shell the daemon's login page opens in the system browser and the
 * shell's auth callback link may end the wait early; in a browser it opens in a small window of
 * its own.
 */
export async function runLogin(deps: SignInDeps, options: LoginOptions = {}): Promise<LoginOutcome> {
  const full: SignInDeps & Required<LoginOptions> = {
    ...deps,
    onHint: options.onHint ?? (() => {}),
    alive: options.alive ?? (() => true),
  };
  if (isInShell()) {
    const { url, state } = await deps.client.login("", "desktop");
    if ((await openExternal(url)) === "failed") throw new Error("无法打开登录授权页");
    await pollLogin({ ...full, state: state || undefined });
    try {
      await invokeDesktop(DESKTOP_COMMANDS.desktopFocusMainWindow);
    } catch {
      // focusing is a courtesy
    }
    return "signed-in";
  }

  // Opened before the request, while the click still allows a new window; a window opened after
  // an await is blocked by browsers.
  let popup: Window | null = null;
  try {
    popup = window.open("", LOGIN_WINDOW_NAME, "width=500,height=700");
  } catch {
    popup = null;
  }
  try {
    const { url } = await deps.client.login("", "web");
    if (!popup) {
      window.location.assign(url);
      return "navigated";
    }
    popup.location.href = url;
    popup.focus();
    await pollLogin({ ...full, popup });
    closeQuietly(popup);
    return "signed-in";
  } catch (error) {
    closeQuietly(popup);
    throw error;
  }
}
