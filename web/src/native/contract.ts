// The script API the native shell injects into the app's own top frame as `window.__VASK_SHELL__`.
// The shell's injected script implements exactly this shape; change both sides together.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface VaskShell {
  /** Rejects with the command's error text (a string). */
  invoke<T = unknown>(command: string, args?: object): Promise<T>;
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten>;
  /** Delivered to every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  window: ShellWindow;
}

export interface ShellPosition {
  x: number;
  y: number;
}

export interface ShellSize {
  width: number;
  height: number;
}

/**
 * The current window. An operation is present only when the page's window grants allow it, so
 * callers test for it rather than expecting a refusal.
 */
export interface ShellWindow {
  readonly label: string;

  close?(): Promise<void>;
  minimize?(): Promise<void>;
  unminimize?(): Promise<void>;
  maximize?(): Promise<void>;
  toggleMaximize?(): Promise<void>;
  setFullscreen?(on: boolean): Promise<void>;
  setFocus?(): Promise<void>;
  show?(): Promise<void>;
  hide?(): Promise<void>;
  setAlwaysOnTop?(on: boolean): Promise<void>;
  requestUserAttention?(): Promise<void>;
  setPosition?(x: number, y: number): Promise<void>;
  setSize?(width: number, height: number): Promise<void>;
  startDragging?(): Promise<void>;
  outerPosition?(): Promise<ShellPosition>;
  outerSize?(): Promise<ShellSize>;
  innerPosition?(): Promise<ShellPosition>;
  innerSize?(): Promise<ShellSize>;
  scaleFactor?(): Promise<number>;
  isMaximized?(): Promise<boolean>;
  isMinimized?(): Promise<boolean>;
  isFullscreen?(): Promise<boolean>;
  isFocused?(): Promise<boolean>;
  isVisible?(): Promise<boolean>;
  title?(): Promise<string>;

  onResized(h: (size: ShellSize) => void): Promise<Unlisten>;
  onScaleChanged(h: (scale: number) => void): Promise<Unlisten>;
  onFocusChanged(h: (focused: boolean) => void): Promise<Unlisten>;
}

/**
 * The events behind the window's `onResized`, `onScaleChanged` and `onFocusChanged`: the shell emits
 * them to the window's own label, and the injected script hands their payloads to the handlers.
 */
export const SHELL_WINDOW_EVENTS = {
  resized: "vask-window:resized",
  scaleChanged: "vask-window:scale-changed",
  focusChanged: "vask-window:focus-changed",
} as const;

/** A left press on an element carrying this attribute moves the frameless window; a double click toggles maximize. */
export const DRAG_REGION_ATTRIBUTE = "data-vask-drag-region";

declare global {
  interface Window {
    __VASK_SHELL__?: VaskShell;
  }
}
