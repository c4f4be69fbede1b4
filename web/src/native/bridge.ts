import type { ShellWindow, Unlisten, VaskShell } from "./contract";
import type { DesktopCommand } from "./commands";

function shell(): VaskShell | undefined {
  return typeof window === "undefined" ? undefined : window.__VASK_SHELL__;
}

/** True when the page runs inside the desktop shell (its script API is present). */
export function isInShell(): boolean {
  return shell() !== undefined;
}

/**
 * The pending native call, or undefined outside the shell. Callers check for undefined first; a
 * rejection carries the command's error text.
 */
export function invokeDesktop<T = unknown>(command: DesktopCommand, args?: Record<string, unknown>): Promise<T> | undefined {
  const s = shell();
  if (!s) return undefined;
  return args === undefined ? s.invoke<T>(command) : s.invoke<T>(command, args);
}

const noop: Unlisten = () => {};

/** Subscribes to a shell event; the handler receives the payload. Outside the shell nothing arrives. */
export function listenDesktop<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return Promise.resolve(noop);
  return s.listen<T>(event, (e) => handler(e.payload));
}

/** Sends an event to every window of the application (this one included). */
export function emitDesktop(event: string, payload?: unknown): Promise<void> {
  const s = shell();
  return s ? s.emit(event, payload) : Promise.resolve();
}

/** The current window's operations, present only inside the shell. */
export function currentShellWindow(): ShellWindow | undefined {
  return shell()?.window;
}
