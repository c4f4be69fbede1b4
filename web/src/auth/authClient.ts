import { adoptDaemonPort, adoptEnginePort } from "../native/runtime";
import { cloudOperations } from "../services/cloud/operations";
import { getCloudAccessToken } from "../services/cloud/cloudToken";
import {
  clearDesktopSession,
  consumeDesktopAuthFromLocation,
  initDesktopSession,
  restoreDesktopSession,
} from "./desktopSession";
import { gatewayRequest } from "../services/cloud/gateway";
import {
  listenDaemonFatal,
  listenDaemonPortFallback,
  listenDaemonReady,
  listenDesktopAuthCallback,
  listenEngineFatal,
  listenEnginePortFallback,
} from "./serviceEvents";

export { adoptDaemonPort, adoptEnginePort } from "../native/runtime";
export {
  clearDesktopSession,
  consumeDesktopAuthFromLocation,
  initDesktopSession,
  restoreDesktopSession,
} from "./desktopSession";
export type { DesktopAuthHandover } from "./desktopSession";
export {
  listenDaemonFatal,
  listenDaemonPortFallback,
  listenDaemonReady,
  listenDesktopAuthCallback,
  listenEngineFatal,
  listenEnginePortFallback,
} from "./serviceEvents";
export type { DaemonReadyPayload, DesktopAuthCallback, PortFallbackPayload } from "./serviceEvents";
export { AuthRequestError } from "../services/cloud/errors";
export { callAccountOperation, normalizeAvatarUrl } from "../services/cloud/operations";

export interface LoginStart {
  url: string;
  state: string;
}

export interface CloudState {
  state?: string;
  [key: string]: unknown;
}

export interface AuthStatus {
  logged_in?: boolean;
  session_token?: string;
  error?: string;
  cloud_state?: CloudState;
}

export interface AccessTokenAnswer {
  access_token?: string;
  expires_in?: number;
}

export interface DaemonUserInfo {
  id?: string | number;
  device_id?: string;
  [key: string]: unknown;
}

const json = (body: unknown): RequestInit => ({ method: "POST", body: JSON.stringify(body) });

export const authClient = {
  login: (loginHint: string, source: "desktop" | "web"): Promise<LoginStart> =>
    gatewayRequest<LoginStart>("/auth/login", json({ login_hint: loginHint, source })),
  getAuthStatus: (state?: string): Promise<AuthStatus> =>
    gatewayRequest<AuthStatus>(state ? `/auth/status?state=${encodeURIComponent(state)}` : "/auth/status"),
  refreshToken: (): Promise<AccessTokenAnswer> => gatewayRequest<AccessTokenAnswer>("/auth/token", { method: "POST" }),
  issueSSETicket: (): Promise<{ ticket?: string }> =>
    gatewayRequest<{ ticket?: string }>("/auth/sse-ticket", { method: "POST" }),
  getCloudProviderToken: getCloudAccessToken,
  async logout(): Promise<void> {
    try {
      await gatewayRequest("/auth/logout", { method: "POST" });
    } finally {
      clearDesktopSession();
    }
  },
  getUserInfo: (): Promise<DaemonUserInfo> => gatewayRequest<DaemonUserInfo>("/auth/user"),

  consumeDesktopAuthFromLocation,
  initDesktopSession,
  restoreDesktopSession,
  clearDesktopSession,

  listenDesktopAuthCallback,
  listenDaemonReady,
  listenDaemonFatal,
  listenEngineFatal,
  listenDaemonPortFallback,
  listenEnginePortFallback,
  adoptDaemonPort,
  adoptEnginePort,

  ...cloudOperations,
};
