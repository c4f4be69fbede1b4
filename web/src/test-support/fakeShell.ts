import { vi } from "vitest";
import { SHELL_WINDOW_EVENTS, type ShellEvent, type ShellWindow, type VaskShell } from "../native/contract";

type Handler = (e: ShellEvent) => void;

/**
 * A script API like the shell's: invoke answers from a table of command bodies, events reach
 * listeners, and the window's operations are spies.
 */
export function installFakeShell(
  commands: Record<string, (args?: Record<string, unknown>) => unknown> = {},
  windowOps: Partial<ShellWindow> = {},
) {
  const listeners = new Map<string, Set<Handler>>();
  const listen = (event: string, handler: Handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(handler);
    return Promise.resolve(() => void listeners.get(event)?.delete(handler));
  };
  const fire = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
  };
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    const body = commands[command];
    if (!body) throw `command ${command} not found`;
    return body(args);
  });
  const win: ShellWindow = {
    label: "main",
    onResized: (h) => listen(SHELL_WINDOW_EVENTS.resized, (e) => h(e.payload as never)),
    onScaleChanged: (h) => listen(SHELL_WINDOW_EVENTS.scaleChanged, (e) => h(e.payload as never)),
    onFocusChanged: (h) => listen(SHELL_WINDOW_EVENTS.focusChanged, (e) => h(e.payload as never)),
    ...windowOps,
  };
  const shell = {
    invoke,
    listen: listen as VaskShell["listen"],
    emit: vi.fn(async (event: string, payload?: unknown) => fire(event, payload)),
    emitTo: vi.fn(async () => {}),
    window: win,
  } as unknown as VaskShell;
  window.__VASK_SHELL__ = shell;
  return { shell, invoke, fire, listeners };
}

export function removeFakeShell(): void {
  delete window.__VASK_SHELL__;
}
