import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { isInShell } from "../native/bridge";
import { describeError, recordDiagnostic } from "../native/diagnostics";
import { restartDaemon } from "../native/operations";
import { showToast } from "../ui/toast";
import { createStoreContext } from "../shared/storeContext";
import type { AccessTokenStore } from "./accessToken";
import type { DesktopAuthHandover } from "./desktopSession";
import type { DaemonReadyPayload, PortFallbackPayload } from "./serviceEvents";
import { isDaemonNetworkError, loginErrorText } from "./loginErrors";
import {
  type AuthStatus,
  type SignInClient,
  type SignInDeps,
  getAuthStatus,
  refreshRequired,
  runLogin,
} from "./loginFlow";
import { DISPOSED_MESSAGE, Sleeper } from "./sleeper";

export type GuardState = "checking" | "unauthenticated" | "authenticated";

/** The daemon's view of the cloud sign-in when it is not healthy. */
export interface AuthIssue {
  state?: string;
  [key: string]: unknown;
}

export const AUTH_CHANNEL = "vask-auth";
export const POPUP_AUTH_MESSAGE = "vask-popup-auth";
export const POPUP_TOKEN_LIFETIME_S = 600;
export const DAEMON_WAIT_MS = 90_000;
export const DAEMON_RETRY_MS = 1_500;
export const CLOUD_STATE_CHECK_MS = 60_000;
export const RECOVERY_CHECK_MS = 15_000;

export const DAEMON_FATAL_DIAGNOSTIC =
  "vask://daemon-fatal：daemon 崩溃循环看门狗已放弃自愈——请重启本地服务或完全退出后重开";
export const ENGINE_FATAL_DIAGNOSTIC =
  "vask://engine-fatal：engine 崩溃循环熔断或 5231 被外部进程占用——请重启本地服务或完全退出后重开";

export interface AuthGuard {
  state: Accessor<GuardState>;
  loginError: Accessor<string | null>;
  notice: Accessor<string | null>;
  busy: Accessor<boolean>;
  busyHint: Accessor<string | null>;
  restarting: Accessor<boolean>;
  daemonGivenUp: Accessor<boolean>;
  engineGivenUp: Accessor<boolean>;
  issue: Accessor<AuthIssue | null>;
  start(): Promise<void>;
  dispose(): void;
  login(): Promise<void>;
  restartLocalServices(): Promise<void>;
  signOut(): void;
  reauthenticate(): void;
  /** Signs out of the daemon, this window and every other window of the application. */
  logoutEverywhere(): Promise<void>;
}

type Unsubscribe = () => void;
type Subscribe<P> = (callback: (payload: P) => void) => Unsubscribe | Promise<Unsubscribe>;

/** The daemon's sign-in routes, the desktop session and the shell's service events, as the guard uses them. */
export interface AuthGuardClient extends SignInClient {
  logout(): Promise<unknown>;
  restoreDesktopSession(): Promise<boolean>;
  clearDesktopSession(): void;
  consumeDesktopAuthFromLocation(): DesktopAuthHandover | undefined;
  adoptDaemonPort(value: unknown): string | null | undefined;
  adoptEnginePort(value: unknown): string | null | undefined;
  listenDaemonReady(callback: (payload: DaemonReadyPayload) => void): ReturnType<Subscribe<unknown>>;
  listenDaemonFatal(callback: (payload?: unknown) => void): ReturnType<Subscribe<unknown>>;
  listenEngineFatal(callback: (payload?: unknown) => void): ReturnType<Subscribe<unknown>>;
  listenDaemonPortFallback(callback: (payload: PortFallbackPayload) => void): ReturnType<Subscribe<unknown>>;
  listenEnginePortFallback(callback: (payload: PortFallbackPayload) => void): ReturnType<Subscribe<unknown>>;
}

export interface AuthGuardDeps extends SignInDeps {
  client: AuthGuardClient;
  tokens: Pick<AccessTokenStore, "get" | "set" | "clear" | "refresh">;
}

function payloadField(payload: unknown, key: string): unknown {
  return payload && typeof payload === "object" ? (payload as Record<string, unknown>)[key] : undefined;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : describeError(error, "登录失败");
}

/**
 * The sign-in state of one window and everything that moves it: start-up, the login button, the
 * shell's service events, other windows signing out, and the periodic checks. Kept free of UI so
 * its timing can be tested on virtual time.
 */
export function createAuthGuard(deps: AuthGuardDeps): AuthGuard {
  const { client, tokens, clock } = deps;
  const [state, setState] = createSignal<GuardState>(tokens.get() ? "authenticated" : "checking");
  const [loginError, setLoginError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [busyHint, setBusyHint] = createSignal<string | null>(null);
  const [restarting, setRestarting] = createSignal(false);
  const [daemonGivenUp, setDaemonGivenUp] = createSignal(false);
  const [engineGivenUp, setEngineGivenUp] = createSignal(false);
  const [issue, setIssue] = createSignal<AuthIssue | null>(null);

  let disposed = false;
  const sleeper = new Sleeper(clock);
  const cleanups: Unsubscribe[] = [];
  let recoveryTimer: unknown;
  let cloudTimer: unknown;
  let signInCheck: Promise<void> | undefined;

  const alive = () => !disposed;

  /** Retries a daemon call while the daemon cannot be reached yet (it may still be starting). */
  async function withDaemonWait<T>(call: () => Promise<T>): Promise<T> {
    const started = clock.now();
    for (;;) {
      if (disposed) throw new Error(DISPOSED_MESSAGE);
      try {
        return await call();
      } catch (error) {
        if (!isDaemonNetworkError(error) || clock.now() - started >= DAEMON_WAIT_MS) throw error;
      }
      await sleeper.sleep(DAEMON_RETRY_MS);
    }
  }

  function signOut(): void {
    tokens.clear();
    client.clearDesktopSession();
    setState("unauthenticated");
  }

  function showFailure(error: unknown, service: string): void {
    recordDiagnostic(messageOf(error), "error", service);
    setLoginError(loginErrorText(error));
  }

  /** Restore the session, ask the daemon, and take a token when it says we are signed in. */
  async function checkSignIn(): Promise<void> {
    await withDaemonWait(() => client.restoreDesktopSession());
    const status = await withDaemonWait(() => getAuthStatus(client));
    if (disposed) return;
    if (!(await enterWhenSignedIn(status))) setState("unauthenticated");
  }

  /** With the daemon saying we are signed in, take a fresh token and show the application. */
  async function enterWhenSignedIn(status: { logged_in?: boolean }): Promise<boolean> {
    if (!status.logged_in) return false;
    await refreshRequired(tokens);
    if (!disposed) setState("authenticated");
    return true;
  }

  /** The sign-in check again, after the daemon came back; one at a time. */
  function rerunSignInCheck(): Promise<void> {
    signInCheck ??= (async () => {
      try {
        await checkSignIn();
        if (disposed) return;
        setLoginError(null);
        setDaemonGivenUp(false);
      } catch (error) {
        if (disposed) return;
        showFailure(error, "auth");
        if (state() !== "authenticated") setState("unauthenticated");
        restartRecoveryTimer();
      } finally {
        signInCheck = undefined;
      }
    })();
    return signInCheck;
  }

  function restartRecoveryTimer(): void {
    if (disposed) return;
    if (recoveryTimer !== undefined) clock.clearTimeout(recoveryTimer);
    recoveryTimer = clock.setTimeout(() => {
      recoveryTimer = undefined;
      void recoveryCheck();
    }, RECOVERY_CHECK_MS);
  }

  async function recoveryCheck(): Promise<void> {
    if (disposed || state() !== "unauthenticated" || !(loginError() || daemonGivenUp())) return;
    try {
      await getAuthStatus(client);
    } catch {
      restartRecoveryTimer();
      return;
    }
    await rerunSignInCheck();
  }

  async function checkCloudState(): Promise<void> {
    if (state() !== "authenticated") return;
    try {
      const status = await getAuthStatus(client);
      if (disposed) return;
      const cloud = status.cloud_state;
      setIssue(
        status.logged_in === true && cloud && typeof cloud === "object" && cloud.state !== "ok" ? { ...cloud } : null,
      );
    } catch {
      // the next check will tell
    }
  }

  function scheduleCloudCheck(): void {
    if (disposed) return;
    cloudTimer = clock.setTimeout(() => {
      void checkCloudState();
      scheduleCloudCheck();
    }, CLOUD_STATE_CHECK_MS);
  }

  // --- service events --------------------------------------------------------------------------

  function onDaemonReady(payload: unknown): void {
    if (disposed) return;
    client.adoptDaemonPort(payloadField(payload, "port") ?? payloadField(payload, "daemon_url"));
    if (loginError() || daemonGivenUp()) showToast(t("auth.daemonRecovered"), "success");
    setDaemonGivenUp(false);
    if (state() === "unauthenticated") void rerunSignInCheck();
  }

  function onDaemonFatal(): void {
    if (disposed) return;
    recordDiagnostic(DAEMON_FATAL_DIAGNOSTIC, "error", "daemon");
    setDaemonGivenUp(true);
    restartRecoveryTimer();
  }

  function onEngineFatal(): void {
    if (disposed) return;
    recordDiagnostic(ENGINE_FATAL_DIAGNOSTIC, "error", "engine");
    setEngineGivenUp(true);
  }

  function fallbackFacts(payload: unknown): { port: unknown; occupant: string } {
    const occupant = payloadField(payload, "occupant");
    const trimmed = typeof occupant === "string" ? occupant.trim() : "";
    return { port: payloadField(payload, "port"), occupant: trimmed || "未知进程" };
  }

  function onDaemonPortFallback(payload: unknown): void {
    if (disposed) return;
    const { port, occupant } = fallbackFacts(payload);
    const url = client.adoptDaemonPort(port);
    recordDiagnostic(
      `vask://daemon-port-fallback：默认端口被「${occupant}」占用，daemon 已回退到 ${url || "备用端口"}`,
      "warn",
      "daemon",
    );
    const text = t("auth.daemonFallbackNotice", { occupant, port: String(port ?? "") });
    setNotice(text);
    showToast(text, "warning");
  }

  function onEnginePortFallback(payload: unknown): void {
    if (disposed) return;
    const { port, occupant } = fallbackFacts(payload);
    const url = client.adoptEnginePort(port);
    recordDiagnostic(
      `vask://engine-port-fallback：默认端口被「${occupant}」占用，engine 已回退到 ${url || "备用端口"}`,
      "warn",
      "engine",
    );
    setEngineGivenUp(false);
    showToast(t("auth.engineFallbackNotice", { occupant, port: String(port ?? "") }), "warning");
  }

  /** Subscribes; false when the guard went away meanwhile (the subscription is then ended at once). */
  async function subscribe<P>(listen: Subscribe<P>, handler: (payload: P) => void): Promise<boolean> {
    const off = await listen(handler);
    if (disposed) {
      off?.();
      return false;
    }
    if (off) cleanups.push(off);
    return true;
  }

  // --- page messages and other windows ---------------------------------------------------------

  function onPageMessage(event: MessageEvent): void {
    if (disposed || event.origin !== window.location.origin) return;
    const data = event.data as { type?: unknown; token?: unknown } | null;
    if (!data || typeof data !== "object") return;
    if (data.type === "authExpired") {
      signOut();
    } else if (data.type === POPUP_AUTH_MESSAGE && typeof data.token === "string" && data.token) {
      tokens.set(data.token, POPUP_TOKEN_LIFETIME_S);
      setState("authenticated");
    }
  }

  function listenAuthChannel(): void {
    if (typeof BroadcastChannel === "undefined") return;
    const channel = new BroadcastChannel(AUTH_CHANNEL);
    channel.onmessage = (event: MessageEvent) => {
      const data = event.data as { type?: unknown } | null;
      if (!disposed && data && typeof data === "object" && data.type === "logout") signOut();
    };
    cleanups.push(() => channel.close());
  }

  /** An "error" or "message" in the query (a login page sent us back with one) becomes the login error. */
  function takeErrorFromAddress(): void {
    const url = new URL(window.location.href);
    const message = url.searchParams.get("message");
    const error = url.searchParams.get("error");
    if (!url.searchParams.has("message") && !url.searchParams.has("error")) return;
    const text = message || error;
    if (text) setLoginError(text);
    url.searchParams.delete("message");
    url.searchParams.delete("error");
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
  }

  async function settleStartState(): Promise<void> {
    const handOver = client.consumeDesktopAuthFromLocation();
    if (handOver) {
      if (handOver.accessToken && handOver.expiresIn > 0) {
        tokens.set(handOver.accessToken, handOver.expiresIn);
        try {
          await tokens.refresh();
        } catch {
          // the token just handed over is good for now
        }
      } else {
        await refreshRequired(tokens);
      }
      if (disposed) return;
      if (window.opener && !isInShell()) {
        // A login window of another page: hand the token over and go away.
        (window.opener as Window).postMessage(
          { type: POPUP_AUTH_MESSAGE, token: tokens.get() },
          window.location.origin,
        );
        window.close();
      } else {
        setState("authenticated");
      }
      return;
    }
    if (tokens.get()) {
      try {
        await tokens.refresh();
      } catch (error) {
        console.warn("[Vask] startup default AI provider sync failed:", error);
      }
      if (!disposed) setState("authenticated");
      return;
    }
    await checkSignIn();
  }

  async function start(): Promise<void> {
    takeErrorFromAddress();
    window.addEventListener("message", onPageMessage);
    cleanups.push(() => window.removeEventListener("message", onPageMessage));
    listenAuthChannel();
    try {
      if (!(await subscribe(client.listenDaemonReady, onDaemonReady))) return;
      if (!(await subscribe(client.listenDaemonFatal, onDaemonFatal))) return;
      if (!(await subscribe(client.listenEngineFatal, onEngineFatal))) return;
      void checkCloudState();
      scheduleCloudCheck();
      if (!(await subscribe(client.listenDaemonPortFallback, onDaemonPortFallback))) return;
      if (!(await subscribe(client.listenEnginePortFallback, onEnginePortFallback))) return;
      await settleStartState();
    } catch (error) {
      if (disposed) return;
      showFailure(error, "auth");
      setState("unauthenticated");
      restartRecoveryTimer();
    }
  }

  function dispose(): void {
    if (disposed) return;
    disposed = true;
    sleeper.cancel();
    if (recoveryTimer !== undefined) clock.clearTimeout(recoveryTimer);
    if (cloudTimer !== undefined) clock.clearTimeout(cloudTimer);
    for (const off of cleanups.splice(0)) {
      try {
        off();
      } catch {
        // already gone
      }
    }
  }

  async function login(): Promise<void> {
    if (busy()) return;
    setBusy(true);
    setLoginError(null);
    try {
      const outcome = await runLogin(deps, { alive, onHint: (hint) => !disposed && setBusyHint(hint) });
      if (disposed || outcome === "navigated") return;
      setState("authenticated");
    } catch (error) {
      if (disposed) return;
      showFailure(error, "auth");
    } finally {
      if (!disposed) {
        setBusyHint(null);
        setBusy(false);
      }
    }
  }

  async function restartLocalServices(): Promise<void> {
    if (restarting()) return;
    setRestarting(true);
    try {
      await restartDaemon();
      const status = await withDaemonWait(() => getAuthStatus(client));
      if (disposed) return;
      if (!(await enterWhenSignedIn(status))) setLoginError("本地服务已恢复，请继续登录");
    } catch (error) {
      if (disposed) return;
      const message = messageOf(error);
      recordDiagnostic(message, "error", "vask-backend");
      setLoginError(`本地服务重启失败：${message}`);
    } finally {
      if (!disposed) setRestarting(false);
    }
  }

  function reauthenticate(): void {
    setLoginError(
      issue()?.state === "cloud_env_mismatch" ? "当前登录态来自其他环境，请重新登录" : "登录状态已失效，请重新登录",
    );
    setIssue(null);
    signOut();
  }

  /** The other windows hear it on the broadcast channel they share. */
  async function logoutEverywhere(): Promise<void> {
    try {
      await client.logout();
    } catch (error) {
      recordDiagnostic(messageOf(error), "error", "auth");
    }
    signOut();
    if (typeof BroadcastChannel === "undefined") return;
    const channel = new BroadcastChannel(AUTH_CHANNEL);
    channel.postMessage({ type: "logout" });
    channel.close();
  }

  return {
    state,
    loginError,
    notice,
    busy,
    busyHint,
    restarting,
    daemonGivenUp,
    engineGivenUp,
    issue,
    start,
    dispose,
    login,
    restartLocalServices,
    signOut,
    reauthenticate,
    logoutEverywhere,
  };
}

/** The window's guard, made by the application root; the auth guard component shows what it holds. */
export const [AuthGuardProvider, useAuthGuard] = createStoreContext<AuthGuard>("useAuthGuard");

export type { AuthStatus };
