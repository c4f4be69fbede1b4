import { type Accessor, batch, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";

// How the sidebar is shown: docked beside the content on a wide window with room for both, else
// floating over the content on a wide window, else a modal drawer. The docking preference
// survives restarts; the rest is the window's own state.

export const SIDEBAR_WIDTH_PX = 260;
export const DOCK_ROOM_PX = 620;
export const DOCK_ROOM_REGAIN_PX = 660;
export const EDGE_STRIP_PX = 10;
export const REENTRY_DISTANCE_PX = 2 * EDGE_STRIP_PX;
export const SWIPE_REENTRY_DISTANCE_PX = 3 * EDGE_STRIP_PX;
export const CLOSE_DELAY_MS = 160;
export const WIDE_QUERY = "(min-width: 1024px)";
export const DOCKED_KEY = "vask:agent-sidebar-docked";

export type SidebarMode = "docked" | "floating" | "drawer";

export interface RoomInput {
  width: number;
  /** Whether the frame had room at the previous measurement (false before the first). */
  roomy: boolean;
  dockPending: boolean;
  /** The first measurement while the docked preference is set. */
  firstDockedMeasure: boolean;
}

/**
 * Whether the content has room for a docked sidebar; null when the measurement says nothing. Once
 * without room, the frame needs 40 px more to get it back, so a width near the line does not make
 * the sidebar jump between docked and floating.
 */
export function hasRoom(input: RoomInput): boolean | null {
  if (!Number.isFinite(input.width) || input.width <= 0) return null;
  const regain = !input.roomy && !input.dockPending && !input.firstDockedMeasure;
  return input.width >= (regain ? DOCK_ROOM_REGAIN_PX : DOCK_ROOM_PX);
}

export function sidebarMode(wide: boolean, dockedPreference: boolean, roomy: boolean): SidebarMode {
  if (!wide) return "drawer";
  return dockedPreference && roomy ? "docked" : "floating";
}

/** The agent column's width at which the frame would have room, in the split pane's pixels. */
export function ensureWidthFor(renderedWidth: number, computedWidth: number): number {
  return Math.ceil((DOCK_ROOM_PX + 1) * (renderedWidth / computedWidth));
}

export interface SidebarStorage {
  readText(key: string): string | null | undefined;
  writeText(key: string, value: string): unknown;
}

export interface SidebarControllerDeps {
  storage: SidebarStorage;
  clock: Clock;
  dispatch: (name: string, detail?: unknown) => void;
  wide: Accessor<boolean>;
}

export type CloseCause = "pointer" | "swipe" | "other";

export function createSidebarController(deps: SidebarControllerDeps) {
  const [docked, setDocked] = createSignal(deps.storage.readText(DOCKED_KEY) === "true");
  const [roomy, setRoomy] = createSignal(false);
  const [dockPending, setDockPending] = createSignal(false);
  const [floatingOpen, setFloatingOpen] = createSignal(false);
  const [drawerOpen, setDrawerOpen] = createSignal(false);
  // Re-entry from the left edge is held off after a close until the pointer has moved away.
  const [reentryHold, setReentryHold] = createSignal<{ from: number; buttonless: boolean } | null>(null);
  let measured = false;
  let closeTimer: TimerHandle | undefined;

  const mode = (): SidebarMode => sidebarMode(deps.wide(), docked(), roomy());
  const shown = () => (mode() === "docked" ? true : mode() === "floating" ? floatingOpen() : drawerOpen());

  const cancelClose = () => {
    if (closeTimer !== undefined) deps.clock.clearTimeout(closeTimer);
    closeTimer = undefined;
  };

  const closeFloating = (cause: CloseCause = "other") => {
    cancelClose();
    if (!floatingOpen()) return;
    batch(() => {
      setFloatingOpen(false);
      setReentryHold(
        cause === "swipe"
          ? { from: SWIPE_REENTRY_DISTANCE_PX, buttonless: true }
          : { from: REENTRY_DISTANCE_PX, buttonless: false },
      );
    });
  };

  const openFloating = () => {
    cancelClose();
    if (mode() === "floating") setFloatingOpen(true);
  };

  const setDockedPreference = (next: boolean) => {
    setDocked(next);
    deps.storage.writeText(DOCKED_KEY, next ? "true" : "false");
  };

  return {
    mode,
    shown,
    docked,
    roomy,
    dockPending,
    floatingOpen,
    drawerOpen,
    /** A new width of the frame from its resize observer. */
    measure(width: number) {
      const first = !measured;
      const room = hasRoom({
        width,
        roomy: roomy(),
        dockPending: dockPending(),
        firstDockedMeasure: first && docked(),
      });
      if (room === null) return;
      measured = true;
      batch(() => {
        if (room && !roomy()) setDockPending(false);
        setRoomy(room);
        if (mode() === "docked") setFloatingOpen(false);
      });
    },
    /** The pin button. `frame` is the frame's width, `parent` its parent's rendered and computed widths. */
    toggleDocking(frame: number, parent: { rendered: number; computed: number }) {
      if (docked()) return setDockedPreference(false);
      if (frame < DOCK_ROOM_PX && parent.computed > 0) {
        deps.dispatch("vask:ensure-agent-pane-width", { minWidth: ensureWidthFor(parent.rendered, parent.computed) });
        setDockPending(true);
      }
      batch(() => {
        setDockedPreference(true);
        if (mode() !== "docked") openFloating();
        else setFloatingOpen(false);
      });
    },
    /** The window chrome's menu button and Ctrl+B. */
    toggleSidebar() {
      const m = mode();
      if (m === "drawer") return setDrawerOpen(!drawerOpen());
      if (m === "docked") return setDockedPreference(false);
      if (floatingOpen()) return closeFloating();
      openFloating();
    },
    /** Shows the sidebar however the window shows it now. */
    open() {
      if (mode() === "drawer") setDrawerOpen(true);
      else if (mode() === "floating") openFloating();
    },
    openFloating,
    closeFloating,
    closeDrawer: () => setDrawerOpen(false),
    undock: () => docked() && setDockedPreference(false),
    /** Whether the pointer at this x may open the floating sidebar from the edge; also ends the hold-off. */
    edgeMayOpen(x: number, buttons: number): boolean {
      const hold = reentryHold();
      if (hold) {
        if (x > hold.from && (!hold.buttonless || buttons === 0)) setReentryHold(null);
        return false;
      }
      return x <= EDGE_STRIP_PX && buttons === 0 && mode() === "floating" && !floatingOpen();
    },
    /** The pointer left the floating sidebar: it closes after a short delay unless `keep()` holds by then. */
    scheduleClose(keep: () => boolean) {
      if (!floatingOpen() || closeTimer !== undefined) return;
      closeTimer = deps.clock.setTimeout(() => {
        closeTimer = undefined;
        if (!keep()) closeFloating("pointer");
      }, CLOSE_DELAY_MS);
    },
    cancelClose,
    dispose: cancelClose,
  };
}

export type SidebarController = ReturnType<typeof createSidebarController>;
