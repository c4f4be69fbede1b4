import type { authClient } from "../auth/authClient";
import type { AgentApi } from "../services/agent";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import type { DesktopRuntimeInfo } from "../native/runtime";
import { isWebUrl } from "./accountRules";

/** The cloud account operations the account screens call. */
export type AccountCloud = Pick<
  typeof authClient,
  | "getUserInfo"
  | "getDeviceSessions"
  | "createQrLoginTicket"
  | "getQrLoginTicket"
  | "getProfile"
  | "updatePrivacy"
  | "updateNickname"
  | "uploadAvatar"
  | "getPointBalance"
  | "invalidatePointBalanceCache"
  | "getRechargeProducts"
  | "createPaymentOrder"
  | "getPaymentOrder"
  | "logout"
>;

export type AccountEngine = Pick<
  AgentApi,
  "getDirectConnectDiag" | "fixDirectConnect" | "listProviders" | "connectRivivu"
>;

/**
 * What the mobile, privacy and about sections and the profile page reach outside the page. Made
 * once per window; each screen makes its own small store from it.
 */
export interface AccountServices {
  cloud: AccountCloud;
  engine: AccountEngine;
  /** Opens a web address in the system browser; false when nothing could. */
  openUrl(url: string): Promise<boolean>;
  copy(text: string): Promise<boolean>;
  clock: Clock;
  runtimeInfo(): DesktopRuntimeInfo;
  /** Loads the page again (after signing out). */
  reloadPage(): void;
}

export const [AccountServicesProvider, useAccountServices] = createStoreContext<AccountServices>("useAccountServices");

/** Hands only http(s) addresses to the system opener. */
export function webOnlyOpener(open: (url: string) => Promise<boolean>): (url: string) => Promise<boolean> {
  return (url) => (isWebUrl(url) ? open(url) : Promise.resolve(false));
}

/** A failure's own text, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message.trim() || fallback;
}

/** The HTTP status a failed call carries, or 0. */
export function failureStatus(error: unknown): number {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : 0;
}
