import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { AuthRequestError } from "../services/cloud/errors";
import { isDaemonNetworkError, loginErrorText } from "./loginErrors";

const daemon = (init: Partial<ConstructorParameters<typeof AuthRequestError>[0]>) =>
  new AuthRequestError({ status: 400, message: "", targetKind: "daemon", ...init });
const cloud = (init: Partial<ConstructorParameters<typeof AuthRequestError>[0]>) =>
  new AuthRequestError({ status: 400, message: "", targetKind: "cloud", ...init });

// Choosing a language writes the engine's settings; these tests are about the texts alone.
const settings = { putSetting: async () => ({}) };

afterEach(() => {
  delete window.__VASK_DESKTOP__;
  setLanguage("zh", settings);
});

describe("login error texts", () => {
  const down = { status: 0, code: "network_error", message: "无法连接本机守护进程 …" };
  it.each([
    ["stale local token", daemon({ status: 401, code: "local_auth_required" }), "本机令牌与守护进程不一致（401）。"],
    [
      "401 local_auth_required from the cloud is not the local token",
      cloud({ status: 401, code: "local_auth_required", message: "x" }),
      "x",
    ],
    [
      "device limit",
      cloud({ status: 403, code: "device_limit_exceeded", message: "ignored" }),
      "当前账号已达到登录设备上限，请先在其他设备退出登录后再试",
    ],
    ["expired cloud session", daemon({ code: "cloud_jwt_expired" }), "登录状态已失效，请重新登录"],
    ["other environment", daemon({ code: "cloud_env_mismatch" }), "当前登录态来自其他环境，请重新登录"],
    [
      "native login disabled",
      daemon({ code: "native_login_disabled" }),
      "daemon 原生登录被禁用，请检查 VASK_DAEMON_NATIVE_LOGIN 或重启桌面端",
    ],
    [
      "daemon refused",
      daemon({ ...down, networkKind: "refused" }),
      "无法连接本机守护进程（http://127.0.0.1:24001：连接被拒绝）。",
    ],
    [
      "daemon timeout",
      daemon({ ...down, networkKind: "timeout" }),
      "本机守护进程无响应（http://127.0.0.1:24001：请求超时）。",
    ],
    [
      "daemon cors",
      daemon({ ...down, networkKind: "cors" }),
      "本机服务 http://127.0.0.1:24001 有响应但拒绝了本页请求。",
    ],
    [
      "cloud network failure keeps its message",
      cloud({ ...down, message: "无法连接云端服务 x。" }),
      "无法连接云端服务 x。",
    ],
    [
      "network failure without a message",
      cloud({ status: 0, code: "network_error" }),
      "认证服务连接失败，请确认本机守护进程(vask-daemon)已启动（127.0.0.1:23478）",
    ],
    ["Load failed", daemon({ status: 0, message: "Load failed" }), "认证服务连接失败，请检查网络连接后重试。"],
    [
      "server error with message",
      daemon({ status: 502, message: "bad gateway" }),
      "认证服务异常（HTTP 502）：bad gateway",
    ],
    ["server error without message", daemon({ status: 500 }), "认证服务异常（HTTP 500）：后端服务返回错误"],
    ["other with message", daemon({ status: 400, code: "whatever", message: "参数错误" }), "参数错误"],
    ["other without message", daemon({ status: 404 }), "登录失败"],
    ["plain error", new Error("登录超时，请重新尝试"), "登录超时，请重新尝试"],
    ["not an error", { reason: 1 }, "登录失败"],
    ["nothing", undefined, "登录失败"],
  ])("%s", (_name, error, expected) => {
    window.__VASK_DESKTOP__ = { daemonUrl: "http://127.0.0.1:24001" };
    const text = loginErrorText(error);
    if (expected.endsWith("。") && text !== expected) expect(text.startsWith(expected)).toBe(true);
    else expect(text).toBe(expected);
  });

  it("speaks the interface language for the daemon texts", () => {
    setLanguage("en", settings);
    expect(loginErrorText(daemon({ status: 0, code: "network_error", networkKind: "refused" }))).toBe(
      "Cannot connect to the local service (http://127.0.0.1:23478: connection refused). Make sure the desktop app is running; if it just started, the daemon is still booting — it will resume automatically once ready.",
    );
  });
});

describe("daemon network failure", () => {
  it.each([
    [daemon({ status: 0, code: "network_error" }), true],
    [cloud({ status: 0, code: "network_error" }), false],
    [daemon({ status: 503, code: "network_error" }), false],
    [daemon({ status: 0, code: "account_owner_changed" }), false],
    [new Error("network_error"), false],
  ])("%#", (error, expected) => expect(isDaemonNetworkError(error)).toBe(expected));
});
