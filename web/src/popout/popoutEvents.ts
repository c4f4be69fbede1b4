// The events the main window and the pop-out windows exchange on the shell's bus, with their payloads.

export const POPOUT_EVENTS = {
  bootQuery: "vask-popout:boot-query",
  windowState: "vask-popout:window-state",
  activate: "vask-popout:activate",
  closeTab: "vask-popout:close-tab",
  closeWindow: "vask-popout:close-window",
  tearOff: "vask-popout:tear-off",
  moveTab: "vask-popout:move-tab",
  geometry: "vask-popout:geometry",
  stripQuery: "vask-popout:strip-query",
  stripRect: "vask-popout:strip-rect",
  overlap: "vask-popout:overlap",
  reorder: "vask-popout:reorder",
  focus: "vask-popout:focus",
} as const;

export type PopoutEvent = (typeof POPOUT_EVENTS)[keyof typeof POPOUT_EVENTS];

export const MAIN_LABEL = "main";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface TearOffPayload {
  tabId: string;
  fromLabel: string;
  newLabel: string;
  rect: Rect;
}

export interface MoveTabPayload {
  tabId: string;
  fromLabel: string;
  toLabel: string;
  index: number | null;
}

export interface WindowStatePayload {
  label: string;
  tabIds: string[];
  activeTabId: string | null;
}

export interface StripRectPayload {
  requester: string;
  label: string;
  rect: Rect | null;
}

export interface OverlapPayload {
  source: string;
  targetLabel: string | null;
}

export type Unlisten = () => void;

/** The shell's bus as the pop-out code uses it: emitting never fails, a failed listen listens to nothing. */
export interface PopoutBus {
  emit(event: PopoutEvent, payload: unknown): void;
  listen<T>(event: PopoutEvent, handler: (payload: T) => void): Promise<Unlisten>;
}

/** The native window commands of pop-out windows. */
export interface PopoutCommands {
  /** Rejects when the window could not be made. */
  popoutTab(args: { label: string; route: string } & Rect): Promise<unknown>;
  move(label: string, x: number, y: number): void;
  grab(label: string): void;
  dock(label: string): void;
  /** The live pop-out labels; a failure reads as none. */
  list(): Promise<string[]>;
}
