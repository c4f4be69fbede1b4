import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STARTUP_SPLASH_SEEN_KEY } from "../boot/startupVideo";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { AuthGuard, useAuthIssue } from "./AuthGuard";
import { type AuthGuard as Guard, type AuthIssue, AuthGuardProvider, type GuardState } from "./guardState";

// The component only renders what the guard holds; the guard itself is driven by hand here.

function fakeGuard() {
  const [state, setState] = createSignal<GuardState>("checking");
  const [loginError, setLoginError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [busyHint, setBusyHint] = createSignal<string | null>(null);
  const [restarting, setRestarting] = createSignal(false);
  const [daemonGivenUp, setDaemonGivenUp] = createSignal(false);
  const [engineGivenUp, setEngineGivenUp] = createSignal(false);
  const [issue, setIssue] = createSignal<AuthIssue | null>(null);
  const guard: Guard = {
    state,
    loginError,
    notice,
    busy,
    busyHint,
    restarting,
    daemonGivenUp,
    engineGivenUp,
    issue,
    start: vi.fn(async () => {}),
    dispose: vi.fn(),
    login: vi.fn(async () => {}),
    restartLocalServices: vi.fn(async () => {}),
    signOut: vi.fn(),
    reauthenticate: vi.fn(),
    logoutEverywhere: vi.fn(async () => {}),
  };
  const set = {
    setState,
    setLoginError,
    setNotice,
    setBusy,
    setBusyHint,
    setRestarting,
    setDaemonGivenUp,
    setEngineGivenUp,
    setIssue,
  };
  return { guard, set };
}

let dispose: (() => void) | undefined;
const q = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const texts = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)].map((e) => e.textContent);

function App() {
  const { issue } = useAuthIssue();
  return <div class="app">app {issue()?.state ?? "none"}</div>;
}

function mount(guard: Guard) {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <AuthGuardProvider value={guard}>
        <AuthGuard>
          <App />
        </AuthGuard>
      </AuthGuardProvider>
    ),
    host,
  );
}

beforeEach(() => localStorage.setItem(STARTUP_SPLASH_SEEN_KEY, "1"));
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  localStorage.clear();
  removeFakeShell();
});

describe("auth guard screens", () => {
  it("checking, then the login screen, then the application; starts and disposes the guard", () => {
    const { guard, set } = fakeGuard();
    mount(guard);
    expect(guard.start).toHaveBeenCalledTimes(1);
    expect(q(".vask-auth-guard.vask-auth-checking .vask-auth-spinner")).not.toBeNull();
    expect(q(".vask-auth-checking")?.textContent).toBe("正在检查登录状态...");
    expect(q(".app")).toBeNull();

    set.setState("unauthenticated");
    expect(q(".vask-auth-checking")).toBeNull();
    expect(q(".vask-auth-guard.vask-auth-login .vask-login-card .vask-login-title")?.textContent).toBe("Vask");
    expect(texts(".vask-login-btn")).toEqual(["登 录"]);
    q(".vask-login-btn")!.click();
    expect(guard.login).toHaveBeenCalled();

    set.setIssue({ state: "cloud_env_mismatch" });
    set.setState("authenticated");
    expect(q(".vask-auth-guard")).toBeNull();
    expect(q(".app")?.textContent).toBe("app cloud_env_mismatch");
    dispose?.();
    dispose = undefined;
    expect(guard.dispose).toHaveBeenCalled();
  });

  it("login screen: error, notice, busy label with the rate-limit hint", () => {
    const { guard, set } = fakeGuard();
    set.setState("unauthenticated");
    set.setLoginError("登录超时，请重新尝试");
    set.setNotice("本机服务端口被「nginx」占用，已自动改用备用端口 23479，功能不受影响。");
    mount(guard);
    expect(texts(".vask-login-error")).toEqual(["登录超时，请重新尝试"]);
    expect(q(".vask-login-error-fatal")).toBeNull();
    expect(texts(".vask-login-notice")).toEqual([
      "本机服务端口被「nginx」占用，已自动改用备用端口 23479，功能不受影响。",
    ]);
    // Outside the shell there is nothing to restart.
    expect(q(".vask-login-btn-secondary")).toBeNull();

    set.setBusy(true);
    expect(q<HTMLButtonElement>(".vask-login-btn")?.textContent).toBe("正在登录...");
    expect((q(".vask-login-btn") as HTMLButtonElement).disabled).toBe(true);
    set.setBusyHint("服务器繁忙，正在等待重试…");
    expect(q(".vask-login-btn")?.textContent).toBe("服务器繁忙，正在等待重试…");
  });

  it("inside the shell: the fatal boxes replace the error, and the restart button shows its progress", () => {
    installFakeShell();
    const { guard, set } = fakeGuard();
    set.setState("unauthenticated");
    mount(guard);
    expect(q(".vask-login-btn-secondary")).toBeNull();

    set.setLoginError("some error");
    set.setDaemonGivenUp(true);
    set.setEngineGivenUp(true);
    expect(texts(".vask-login-error-fatal .vask-login-error-title")).toEqual([
      "本机守护进程自愈失败",
      "本机引擎自愈失败",
    ]);
    expect(document.body.textContent).not.toContain("some error");
    const restart = () => q<HTMLButtonElement>(".vask-login-btn.vask-login-btn-secondary")!;
    expect(restart().textContent).toBe("重启本地服务");
    restart().click();
    expect(guard.restartLocalServices).toHaveBeenCalled();
    set.setRestarting(true);
    expect(restart().textContent).toBe("正在重启本地服务...");
    expect(restart().disabled).toBe(true);
    set.setRestarting(false);
    set.setBusy(true);
    expect(restart().disabled).toBe(true);

    set.setDaemonGivenUp(false);
    set.setEngineGivenUp(false);
    expect(texts(".vask-login-error")).toEqual(["some error"]);
    set.setLoginError(null);
    expect(q(".vask-login-btn-secondary")).toBeNull();
  });
});
