import { DESKTOP_COMMANDS } from "../native/commands";
import { emitDesktop, invokeDesktop, isInShell, listenDesktop } from "../native/bridge";
import type { PopoutBus, PopoutCommands } from "./popoutEvents";

// The pop-out code's bus and window commands, on the shell's script API.

const noop = () => {};

export const shellPopoutBus: PopoutBus = {
  emit: (event, payload) => void emitDesktop(event, payload).catch(noop),
  listen: (event, handler) => listenDesktop(event, handler).catch(() => noop),
};

const ignore = (pending: Promise<unknown> | undefined) => void pending?.catch(noop);

export const shellPopoutCommands: PopoutCommands = {
  popoutTab: (args) => invokeDesktop(DESKTOP_COMMANDS.desktopPopoutTab, args) ?? Promise.reject("no desktop shell"),
  move: (label, x, y) => ignore(invokeDesktop(DESKTOP_COMMANDS.desktopMovePopout, { label, x, y })),
  grab: (label) => ignore(invokeDesktop(DESKTOP_COMMANDS.desktopGrabPopout, { label })),
  dock: (label) => ignore(invokeDesktop(DESKTOP_COMMANDS.desktopDockPopout, { label })),
  list: async () => {
    try {
      const labels = await invokeDesktop(DESKTOP_COMMANDS.desktopListPopouts);
      return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === "string") : [];
    } catch {
      return [];
    }
  },
};

/** Pop-out windows exist only inside the desktop shell, where its script API can invoke commands. */
export function popoutsAvailable(): boolean {
  return isInShell() && typeof window.__VASK_SHELL__?.invoke === "function";
}
