import type { BusEvent, DesktopCommand, DesktopCommandAnswer, DesktopCommandArgs } from "./commands";
import type { ShellWindow, Unlisten, VaskShell } from "./contract";

function shell(): VaskShell | undefined {
  return typeof window === "undefined" ? undefined : window.__VASK_SHELL__;
}

/** True when the page runs inside the desktop shell (its script API is present). */
export function isInShell(): boolean {
  return shell() !== undefined;
}

/** A command's arguments: none for a command that takes none, else its argument object. */
type ArgsOf<C extends DesktopCommand> = DesktopCommandArgs<C> extends undefined ? [] : [args: DesktopCommandArgs<C>];

/**
 * The pending native call, or undefined outside the shell. Callers check for undefined first; a
 * rejection carries the command's error text.
 */
export function invokeDesktop<C extends DesktopCommand>(
  command: C,
  ...args: ArgsOf<C>
): Promise<DesktopCommandAnswer<C>> | undefined {
  const s = shell();
  if (!s) return undefined;
  return args.length === 0
    ? s.invoke<DesktopCommandAnswer<C>>(command)
    : s.invoke<DesktopCommandAnswer<C>>(command, args[0]);
}

const noop: Unlisten = () => {};

/** Subscribes to an event on the shell's bus; the handler receives the payload. Outside the shell nothing arrives. */
export function listenDesktop<T = unknown>(event: BusEvent, handler: (payload: T) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return Promise.resolve(noop);
  return s.listen<T>(event, (e) => handler(e.payload));
}

/** Sends an event to every window of the application (this one included). */
export function emitDesktop(event: BusEvent, payload?: unknown): Promise<void> {
  const s = shell();
  return s ? s.emit(event, payload) : Promise.resolve();
}

/** The current window's operations, present only inside the shell. */
export function currentShellWindow(): ShellWindow | undefined {
  return shell()?.window;
}
