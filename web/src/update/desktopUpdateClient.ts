import type { DesktopUpdateCheck } from "../native/commands";
import { DESKTOP_EVENTS } from "../native/commands";
import { invokeDesktop, listenDesktop } from "../native/bridge";
import type { DesktopUpdateClient, DesktopUpdateEvent } from "./desktopUpdateStore";

// The three update commands and the progress event; outside the shell updates are unsupported.

const UNSUPPORTED = "当前运行环境不支持桌面端更新。";

export const shellUpdateClient: DesktopUpdateClient = {
  check: () =>
    invokeDesktop("desktop_check_update") ??
    Promise.resolve<DesktopUpdateCheck>({ status: "disabled", currentVersion: "", update: null, message: UNSUPPORTED }),
  install: () => invokeDesktop("desktop_install_update") ?? Promise.reject(new Error(UNSUPPORTED)),
  cancel: () => invokeDesktop("desktop_cancel_update") ?? Promise.reject(new Error(UNSUPPORTED)),
  listen: (handler) => listenDesktop<DesktopUpdateEvent>(DESKTOP_EVENTS.desktopUpdate, handler),
};
