import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { AuthRequestError } from "../services/cloud/errors";
import {
  AUTH_CHANNEL,
  type AuthGuard,
  DAEMON_FATAL_DIAGNOSTIC,
  ENGINE_FATAL_DIAGNOSTIC,
  createAuthGuard,
} from "./guardState";
import { systemClock } from "../shared/clock";
import type { DesktopAuthHandover } from "./desktopSession";

const m = vi.hoisted(() => {
  const handlers: Record<string, (payload?: unknown) => void> = {};
  // The shell's payloads as they come; each listener is typed by the event it subscribes to.
  const listen = (name: string) => async (cb: (payload: never) => void) => {
    handlers[name] = cb as (payload?: unknown) => void;
    return () => void delete handlers[name];
  };
  return {
    handlers,
    token: null as string | null,
    store: {
      get: vi.fn(() => m.token),
      set: vi.fn((t: string, _s: number) => void (m.token = t)),
      clear: vi.fn(() => void (m.token = null)),
      refresh: vi.fn(async () => (m.token = "fresh-token")),
    },
    session: {
      restoreDesktopSession: vi.fn(async () => true),
      clearDesktopSession: vi.fn(),
      initDesktopSession: vi.fn(),
      consumeDesktopAuthFromLocation: vi.fn((): DesktopAuthHandover | undefined => undefined),
    },
    client: {
      getAuthStatus: vi.fn(async (_state?: string): Promise<unknown> => ({ logged_in: false })),
      login: vi.fn(),
      logout: vi.fn(async () => ({})),
      adoptDaemonPort: vi.fn((p: unknown) => (typeof p === "number" ? `http://127.0.0.1:${p}` : undefined)),
      adoptEnginePort: vi.fn((p: unknown) => (typeof p === "number" ? `http://127.0.0.1:${p}` : undefined)),
      listenDaemonReady: listen("daemonReady"),
      listenDaemonFatal: listen("daemonFatal"),
      listenEngineFatal: listen("engineFatal"),
      listenDaemonPortFallback: listen("daemonPortFallback"),
      listenEnginePortFallback: listen("enginePortFallback"),
      listenDesktopAuthCallback: listen("authCallback"),
    },
    showToast: vi.fn(),
  };
});
vi.mock("../ui/toast", () => ({ showToast: m.showToast }));

const status = m.client.getAuthStatus;
const daemonDown = () =>
  new AuthRequestError({
    status: 0,
    message: "无法连接本机守护进程",
    code: "network_error",
    targetKind: "daemon",
    networkKind: "refused",
  });
const REFUSED_TEXT =
  "无法连接本机守护进程（http://127.0.0.1:23478：连接被拒绝）。请确认桌面端已启动；若刚启动请稍候，守护进程正在启动中，恢复后会自动继续。";

/** A same-process stand-in for the browser's broadcast channel (delivers to every other instance). */
class FakeChannel {
  static open = new Set<FakeChannel>();
  onmessage: ((e: { data: unknown }) => void) | null = null;
  constructor(readonly name: string) {
    FakeChannel.open.add(this);
  }
  postMessage(data: unknown) {
    for (const c of FakeChannel.open) if (c !== this && c.name === this.name) c.onmessage?.({ data });
  }
  close() {
    FakeChannel.open.delete(this);
  }
}

let guard: AuthGuard;
let disposeRoot: () => void;

function startGuard(): AuthGuard {
  createRoot((dispose) => {
    disposeRoot = dispose;
    guard = createAuthGuard({ client: { ...m.client, ...m.session }, tokens: m.store, clock: systemClock });
  });
  void guard.start();
  return guard;
}

const diagnostics = () =>
  (window.__VASK_DIAGNOSTIC_EVENTS__ ?? []).map(({ service, level, message }) => ({ service, level, message }));

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("BroadcastChannel", FakeChannel);
  m.token = null;
  window.__VASK_DIAGNOSTIC_EVENTS__ = [];
  window.history.replaceState(null, "", "/agent");
});
afterEach(() => {
  guard?.dispose();
  disposeRoot?.();
  removeFakeShell();
  FakeChannel.open.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.clearAllMocks();
  status.mockReset();
  status.mockImplementation(async () => ({ logged_in: false }));
  m.session.consumeDesktopAuthFromLocation.mockReset();
  delete window.__VASK_DESKTOP__;
});

describe("start-up", () => {
  it.each([
    ["a signed-in daemon", { logged_in: true }, "authenticated"],
    ["a signed-out daemon", { logged_in: false }, "unauthenticated"],
  ])("with %s: checking, then restore, status and refresh", async (_name, answer, expected) => {
    status.mockResolvedValue(answer);
    startGuard();
    expect(guard.state()).toBe("checking");
    await vi.advanceTimersByTimeAsync(0);
    expect(m.session.restoreDesktopSession).toHaveBeenCalledTimes(1);
    expect(guard.state()).toBe(expected);
    expect(m.store.refresh).toHaveBeenCalledTimes(answer.logged_in ? 1 : 0);
  });

  it("starts signed in with a held token, refreshing once; a failed refresh is only logged", async () => {
    m.token = "held";
    m.store.refresh.mockRejectedValueOnce(new Error("refresh_timeout"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    startGuard();
    expect(guard.state()).toBe("authenticated");
    await vi.advanceTimersByTimeAsync(0);
    expect(guard.state()).toBe("authenticated");
    expect(warn).toHaveBeenCalledWith("[Vask] startup default AI provider sync failed:", expect.any(Error));
    expect(m.session.restoreDesktopSession).not.toHaveBeenCalled();
  });

  it("waits for the daemon every 1.5 s for 90 s, then shows the classified error and probes every 15 s", async () => {
    const at: number[] = [];
    const t0 = Date.now();
    status.mockImplementation(async () => {
      at.push(Date.now() - t0);
      throw daemonDown();
    });
    startGuard();
    await vi.advanceTimersByTimeAsync(89_999);
    expect(guard.state()).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    expect(at).toHaveLength(61);
    expect(at.slice(0, 3)).toEqual([0, 1_500, 3_000]);
    expect(at.at(-1)).toBe(90_000);
    expect(guard.state()).toBe("unauthenticated");
    expect(guard.loginError()).toBe(REFUSED_TEXT);
    expect(diagnostics()).toEqual([{ service: "auth", level: "error", message: "无法连接本机守护进程" }]);

    // The recovery probe: a failed probe tries again 15 s later; a good one re-runs the check.
    await vi.advanceTimersByTimeAsync(15_000);
    expect(at).toHaveLength(62);
    status.mockResolvedValue({ logged_in: false });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(guard.state()).toBe("unauthenticated");
    expect(guard.loginError()).toBeNull();
    expect(m.session.restoreDesktopSession).toHaveBeenCalledTimes(2);
  });

  it("passes any other failure on at once", async () => {
    status.mockRejectedValue(new AuthRequestError({ status: 503, message: "", targetKind: "daemon" }));
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    expect(status).toHaveBeenCalledTimes(1);
    expect(guard.loginError()).toBe("认证服务异常（HTTP 503）：后端服务返回错误");
  });

  it("stops waiting when it goes away", async () => {
    status.mockRejectedValue(daemonDown());
    startGuard();
    await vi.advanceTimersByTimeAsync(3_000);
    guard.dispose();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(status).toHaveBeenCalledTimes(3);
    expect(guard.state()).toBe("checking");
    expect(Object.keys(m.handlers)).toEqual([]);
  });

  it("takes an error (or message) from the address and removes both", async () => {
    window.history.replaceState(null, "", "/agent?x=1&error=denied&message=%E6%8B%92%E7%BB%9D#h");
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    expect(guard.loginError()).toBe("拒绝");
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/agent?x=1#h");
  });

  it("adopts a handed-over token at once; a login window of another page hands it to its opener and closes", async () => {
    m.session.consumeDesktopAuthFromLocation.mockReturnValue({
      sessionToken: "s",
      accessToken: "handed",
      expiresIn: 900,
    });
    m.store.refresh.mockRejectedValueOnce(new Error("ignored"));
    const opener = { postMessage: vi.fn() };
    vi.spyOn(window, "opener", "get").mockReturnValue(opener);
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.store.set).toHaveBeenCalledWith("handed", 900);
    expect(opener.postMessage).toHaveBeenCalledWith(
      { type: "vask-popup-auth", token: "handed" },
      window.location.origin,
    );
    expect(close).toHaveBeenCalled();
    expect(status).not.toHaveBeenCalled();
  });

  it("requires a refresh when the hand-over has no usable access token", async () => {
    m.session.consumeDesktopAuthFromLocation.mockReturnValue({ sessionToken: "s", accessToken: null, expiresIn: 0 });
    m.store.refresh.mockRejectedValueOnce(
      new AuthRequestError({ status: 401, message: "", code: "cloud_jwt_expired", targetKind: "daemon" }),
    );
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    expect(guard.state()).toBe("unauthenticated");
    expect(guard.loginError()).toBe("登录状态已失效，请重新登录");
  });
});

describe("messages from the page and other windows", () => {
  it("accepts a login window's token only from its own origin", async () => {
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(
      new MessageEvent("message", { data: { type: "vask-popup-auth", token: "evil" }, origin: "http://evil.example" }),
    );
    expect(guard.state()).toBe("unauthenticated");
    window.dispatchEvent(
      new MessageEvent("message", { data: { type: "vask-popup-auth", token: "good" }, origin: window.location.origin }),
    );
    expect(m.store.set).toHaveBeenCalledExactlyOnceWith("good", 600);
    expect(guard.state()).toBe("authenticated");

    window.dispatchEvent(new MessageEvent("message", { data: { type: "authExpired" }, origin: "http://evil.example" }));
    expect(guard.state()).toBe("authenticated");
    window.dispatchEvent(
      new MessageEvent("message", { data: { type: "authExpired" }, origin: window.location.origin }),
    );
    expect(guard.state()).toBe("unauthenticated");
    expect(m.store.clear).toHaveBeenCalled();
    expect(m.session.clearDesktopSession).toHaveBeenCalled();
  });

  it('signs out when another window posts {type: "logout"} on "vask-auth"', async () => {
    status.mockResolvedValue({ logged_in: true });
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    expect(guard.state()).toBe("authenticated");
    new FakeChannel("other").postMessage({ type: "logout" });
    new FakeChannel(AUTH_CHANNEL).postMessage({ type: "hello" });
    expect(guard.state()).toBe("authenticated");
    new FakeChannel(AUTH_CHANNEL).postMessage({ type: "logout" });
    expect(guard.state()).toBe("unauthenticated");
    expect(m.store.clear).toHaveBeenCalled();
    expect(m.session.clearDesktopSession).toHaveBeenCalled();
  });

  it("logoutEverywhere tells the daemon, signs this window out and tells the others", async () => {
    status.mockResolvedValue({ logged_in: true });
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    const other = new FakeChannel(AUTH_CHANNEL);
    const received: unknown[] = [];
    other.onmessage = (e) => received.push(e.data);
    await guard.logoutEverywhere();
    expect(m.client.logout).toHaveBeenCalled();
    expect(guard.state()).toBe("unauthenticated");
    expect(received).toEqual([{ type: "logout" }]);
  });
});

describe("service events", () => {
  async function afterDaemonDown() {
    status.mockRejectedValue(daemonDown());
    startGuard();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(guard.loginError()).toBe(REFUSED_TEXT);
  }

  it("daemon ready after the daemon was down: adopts the port, toasts and re-runs the sign-in check", async () => {
    await afterDaemonDown();
    status.mockResolvedValue({ logged_in: true });
    m.handlers.daemonReady({ port: 24001 });
    await vi.advanceTimersByTimeAsync(0);
    expect(m.client.adoptDaemonPort).toHaveBeenCalledWith(24001);
    expect(m.showToast).toHaveBeenCalledWith("本机服务已恢复", "success");
    expect(guard.state()).toBe("authenticated");
    expect(guard.loginError()).toBeNull();
  });

  it("daemon ready with nothing wrong: no toast; a signed-in window is left alone", async () => {
    status.mockResolvedValue({ logged_in: true });
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    m.handlers.daemonReady({ port: 23478 });
    await vi.advanceTimersByTimeAsync(0);
    expect(m.showToast).not.toHaveBeenCalled();
    expect(m.session.restoreDesktopSession).toHaveBeenCalledTimes(1);
  });

  it("daemon fatal: recorded, given up, recovery probe until the daemon answers", async () => {
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    status.mockRejectedValue(daemonDown());
    m.handlers.daemonFatal();
    expect(guard.daemonGivenUp()).toBe(true);
    expect(diagnostics()).toContainEqual({ service: "daemon", level: "error", message: DAEMON_FATAL_DIAGNOSTIC });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(guard.daemonGivenUp()).toBe(true);
    status.mockResolvedValue({ logged_in: false });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(guard.daemonGivenUp()).toBe(false);
  });

  it("engine fatal marks the engine given up until an engine port fallback", async () => {
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    m.handlers.engineFatal();
    expect(guard.engineGivenUp()).toBe(true);
    expect(diagnostics()).toContainEqual({ service: "engine", level: "error", message: ENGINE_FATAL_DIAGNOSTIC });
    m.handlers.enginePortFallback({ port: 5232, occupant: "  " });
    expect(guard.engineGivenUp()).toBe(false);
    expect(m.client.adoptEnginePort).toHaveBeenCalledWith(5232);
    expect(diagnostics()).toContainEqual({
      service: "engine",
      level: "warn",
      message: "vask://engine-port-fallback：默认端口被「未知进程」占用，engine 已回退到 http://127.0.0.1:5232",
    });
    expect(m.showToast).toHaveBeenCalledWith(
      "本机引擎端口被「未知进程」占用，已自动改用备用端口 5232，功能不受影响。",
      "warning",
    );
  });

  it("daemon port fallback: notice, warning toast and diagnostic", async () => {
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    m.handlers.daemonPortFallback({ port: 23479, occupant: " nginx " });
    const text = "本机服务端口被「nginx」占用，已自动改用备用端口 23479，功能不受影响。";
    expect(guard.notice()).toBe(text);
    expect(m.showToast).toHaveBeenCalledWith(text, "warning");
    expect(diagnostics()).toContainEqual({
      service: "daemon",
      level: "warn",
      message: "vask://daemon-port-fallback：默认端口被「nginx」占用，daemon 已回退到 http://127.0.0.1:23479",
    });
    m.handlers.daemonPortFallback({ port: "nope" });
    expect(diagnostics().at(-1)?.message).toBe(
      "vask://daemon-port-fallback：默认端口被「未知进程」占用，daemon 已回退到 备用端口",
    );
  });
});

describe("cloud state and reauthentication", () => {
  it.each([
    ["cloud_env_mismatch", "当前登录态来自其他环境，请重新登录"],
    ["expired", "登录状态已失效，请重新登录"],
  ])(
    "checks every 60 s; an issue of %s is offered, and reauthenticate signs out with its text",
    async (issueState, text) => {
      m.token = "held";
      status.mockResolvedValue({ logged_in: true, cloud_state: { state: "ok" } });
      startGuard();
      await vi.advanceTimersByTimeAsync(0);
      expect(status).toHaveBeenCalledTimes(1);
      expect(guard.issue()).toBeNull();
      status.mockResolvedValue({ logged_in: true, cloud_state: { state: issueState, detail: "d" } });
      await vi.advanceTimersByTimeAsync(60_000);
      expect(status).toHaveBeenCalledTimes(2);
      expect(guard.issue()).toEqual({ state: issueState, detail: "d" });
      guard.reauthenticate();
      expect(guard.issue()).toBeNull();
      expect(guard.loginError()).toBe(text);
      expect(guard.state()).toBe("unauthenticated");
      // Not signed in: the periodic check asks nothing.
      await vi.advanceTimersByTimeAsync(60_000);
      expect(status).toHaveBeenCalledTimes(2);
    },
  );
});

describe("restarting local services", () => {
  it.each([
    ["a signed-in daemon", { logged_in: true }, "authenticated", null],
    ["a signed-out daemon", { logged_in: false }, "unauthenticated", "本地服务已恢复，请继续登录"],
  ])("restarts the daemon, then with %s", async (_name, answer, expectedState, expectedError) => {
    const shell = installFakeShell({ restart_daemon: () => null });
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    status.mockResolvedValue(answer);
    const done = guard.restartLocalServices();
    expect(guard.restarting()).toBe(true);
    await done;
    expect(shell.invoke).toHaveBeenCalledWith("restart_daemon");
    expect(guard.restarting()).toBe(false);
    expect(guard.state()).toBe(expectedState);
    expect(guard.loginError()).toBe(expectedError);
  });

  it("shows and records a failure", async () => {
    installFakeShell({ restart_daemon: () => Promise.reject("daemon 二进制不存在") });
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    await guard.restartLocalServices();
    expect(guard.loginError()).toBe("本地服务重启失败：daemon 二进制不存在");
    expect(diagnostics()).toContainEqual({ service: "vask-backend", level: "error", message: "daemon 二进制不存在" });
  });

  it("is refused outside the shell", async () => {
    startGuard();
    await vi.advanceTimersByTimeAsync(0);
    await guard.restartLocalServices();
    expect(guard.loginError()).toBe("本地服务重启失败：当前环境不支持重启本地服务");
  });
});
