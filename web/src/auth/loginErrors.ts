import { t } from "../i18n";
import { daemonBaseUrl } from "../native/runtime";

/** The fields of the transport's failure that decide what the login screen says. */
export interface AuthFailureLike {
  name: string;
  status: number;
  message: string;
  code?: string;
  retryAfter?: number;
  targetKind?: "daemon" | "cloud";
  networkKind?: "refused" | "timeout" | "cors";
}

/** Duck-typed so the check holds across module copies (lazy chunks, test doubles). */
export function asAuthRequestError(error: unknown): AuthFailureLike | undefined {
  if (!error || typeof error !== "object") return undefined;
  const e = error as Partial<AuthFailureLike>;
  return e.name === "AuthRequestError" && typeof e.status === "number" ? (e as AuthFailureLike) : undefined;
}

/** A network failure towards the daemon: the only kind worth waiting out while it starts. */
export function isDaemonNetworkError(error: unknown): boolean {
  const e = asAuthRequestError(error);
  return !!e && e.status === 0 && e.code === "network_error" && e.targetKind === "daemon";
}

export function isRateLimited(error: unknown): boolean {
  return asAuthRequestError(error)?.status === 429;
}

const CODE_TEXT: Record<string, string> = {
  device_limit_exceeded: "当前账号已达到登录设备上限，请先在其他设备退出登录后再试",
  cloud_jwt_expired: "登录状态已失效，请重新登录",
  cloud_env_mismatch: "当前登录态来自其他环境，请重新登录",
  native_login_disabled: "daemon 原生登录被禁用，请检查 VASK_DAEMON_NATIVE_LOGIN 或重启桌面端",
};

const DAEMON_UNREACHABLE = "认证服务连接失败，请确认本机守护进程(vask-daemon)已启动（127.0.0.1:23478）";

/** What the login screen shows for a failure of signing in or of checking the sign-in. */
export function loginErrorText(error: unknown): string {
  const e = asAuthRequestError(error);
  if (!e) {
    if (error instanceof Error) return error.message;
    return "登录失败";
  }
  if (e.status === 401 && e.targetKind === "daemon" && e.code === "local_auth_required")
    return t("auth.daemonError.token");
  if (e.code && CODE_TEXT[e.code]) return CODE_TEXT[e.code];
  if (e.code === "network_error") {
    if (e.targetKind === "daemon" && e.networkKind)
      return t(`auth.daemonError.${e.networkKind}`, { url: daemonBaseUrl() });
    return e.message || DAEMON_UNREACHABLE;
  }
  if (e.message === "Load failed") return "认证服务连接失败，请检查网络连接后重试。";
  if (e.status >= 500) return `认证服务异常（HTTP ${e.status}）：${e.message || "后端服务返回错误"}`;
  return e.message || "登录失败";
}
