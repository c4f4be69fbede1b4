import "./tabDrag.css";
import { popoutQuery } from "../native/runtime";
import { type Point, pointerOnScreen } from "./pointerOnScreen";
import type { Clock, TimerHandle } from "../shared/clock";
import {
  type MoveTabPayload,
  POPOUT_EVENTS,
  type PopoutBus,
  type PopoutCommands,
  type Rect,
  type StripRectPayload,
  type TearOffPayload,
  type Unlisten,
} from "./popoutEvents";

// The tab drag every window runs: reordering inside the strip until the tab is pulled away, then a
// window of its own that follows the pointer and can be dropped onto another window's strip. The
// native side only makes and moves windows; which strip lies under the pointer is learnt by asking
// every window for its strip's place on the screen when the tab tears off.

export const DRAG_START_PX = 5;
export const TEAR_SLACK_PX = 32;
export const GRAB_OFFSET_X = 68;
export const HANDOVER_MS = 400;
export const STRIP_HIT_SLACK_PX = 12;
export const DEFAULT_GRAB = { x: 24, y: 16 };
export const DEFAULT_TAB_WIDTH = 160;

export const DRAGGING_BODY_CLASS = "vask-popout-dragging";

export interface DragState {
  draggingTabId: string | null;
  ghost: { left: number; top: number; width: number } | null;
}

export interface TabDragHooks {
  label: string;
  strip(): HTMLElement | null | undefined;
  submitTearOff(payload: TearOffPayload): void;
  submitMove(payload: MoveTabPayload): void;
  liveReorder(tabId: string, index: number): void;
  windowSize(): { width: number; height: number };
  /** True when tearing off moves this whole window (a pop-out holding one tab). */
  tearsWholeWindow(): boolean;
  onDragState(state: DragState): void;
}

export interface TabDragDeps {
  clock: Clock;
  bus: PopoutBus;
  commands: PopoutCommands;
  newLabel(): string;
  /** The window the pointer listeners go on, with its viewport and document. */
  view: Window;
  requestFrame(step: () => void): void;
  /** This window's place on the screen (logical px), for a window that follows the pointer itself. */
  windowPosition?(): Promise<Point | undefined>;
}

interface Torn {
  label: string;
  /** The dragging window itself moves (a pop-out's only tab). */
  whole: boolean;
  created: boolean;
  handedOver: boolean;
  size: { width: number; height: number };
  last: Rect;
  target: string | null;
  lastMove: number;
}

interface Session {
  tabId: string;
  pointerId: number;
  startX: number;
  startY: number;
  grabX: number;
  grabY: number;
  stripTop: number;
  tabWidth: number;
  started: boolean;
  index: number | undefined;
  torn?: Torn;
  screen?: Point;
  /** Where this window lies on the screen, as read at the start and then wherever it moved itself. */
  windowAt?: Point;
  /** The window's place is being asked: a window that moves itself waits for it before tearing off. */
  placing: boolean;
  framePending: boolean;
  strips: Map<string, Rect>;
  unlistenStrips?: Unlisten;
  watchdog?: TimerHandle;
  ended: boolean;
}

const contains = (rect: Rect, x: number, y: number, slack: number) =>
  x >= rect.x - slack && x <= rect.x + rect.width + slack && y >= rect.y - slack && y <= rect.y + rect.height + slack;

export function createTabDragController(hooks: TabDragHooks, deps: TabDragDeps) {
  let session: Session | undefined;
  let suppressClick = false;
  const { view, clock, bus, commands } = deps;

  const measured = (value: number | undefined, fallback: number) =>
    value !== undefined && Number.isFinite(value) && value > 0 ? value : fallback;

  function origin(s: Session, screenX: number, screenY: number) {
    return { x: Math.round(screenX - GRAB_OFFSET_X - s.grabX), y: Math.round(screenY - s.grabY) };
  }

  function stripTabs(): HTMLElement[] {
    const strip = hooks.strip();
    return strip ? [...strip.querySelectorAll<HTMLElement>("[data-tab-id]")] : [];
  }

  function reorder(s: Session, e: PointerEvent): void {
    const others = stripTabs().filter((el) => el.dataset.tabId !== s.tabId);
    let index = others.findIndex((el) => {
      const r = el.getBoundingClientRect();
      return r.left + r.width / 2 > e.clientX;
    });
    if (index < 0) index = others.length;
    if (index !== s.index) {
      s.index = index;
      hooks.liveReorder(s.tabId, index);
    }
    hooks.onDragState({
      draggingTabId: s.tabId,
      ghost: { left: e.clientX - s.grabX, top: s.stripTop, width: s.tabWidth },
    });
  }

  function step(s: Session): void {
    s.framePending = false;
    const torn = s.torn;
    if (s.ended || !torn || !torn.created || torn.handedOver || !s.screen) return;
    const { x, y } = s.screen;
    const at = origin(s, x, y);
    commands.move(torn.label, at.x, at.y);
    if (torn.whole) s.windowAt = at;
    torn.last = { ...at, ...torn.size };
    let target: string | null = null;
    for (const [label, rect] of s.strips) {
      if (label !== torn.label && contains(rect, x, y, STRIP_HIT_SLACK_PX)) {
        target = label;
        break;
      }
    }
    if (target !== torn.target) {
      torn.target = target;
      bus.emit(POPOUT_EVENTS.overlap, { source: hooks.label, targetLabel: target });
    }
  }

  function schedule(s: Session): void {
    if (s.framePending) return;
    s.framePending = true;
    deps.requestFrame(() => step(s));
  }

  /** The hand-over check: 400 ms on, a torn window whose page heard no pointer move since goes to the window system. */
  function armWatchdog(s: Session, torn: Torn): void {
    s.watchdog = clock.setTimeout(() => {
      s.watchdog = undefined;
      if (s.ended || s.torn !== torn) return;
      // A window still being made has nothing to grab, and making it can hold the pointer's moves
      // up in the shell: the check runs again 400 ms after the window exists.
      if (!torn.created) return;
      if (clock.now() - torn.lastMove < HANDOVER_MS) return;
      // A busy shell holds the pointer's moves up, and those it has taken in by now reach the page
      // before the answer to a question asked now: only a pointer still by then is handed over.
      const heard = torn.lastMove;
      void commands
        .list()
        .catch(() => undefined)
        .then(() => {
          if (s.ended || s.torn !== torn || torn.lastMove !== heard) return;
          torn.handedOver = true;
          commands.grab(torn.label);
          bus.emit(POPOUT_EVENTS.overlap, { source: hooks.label, targetLabel: null });
        });
    }, HANDOVER_MS);
  }

  function tearOff(s: Session, e: PointerEvent): void {
    const size = hooks.windowSize();
    const whole = hooks.tearsWholeWindow();
    const label = whole ? hooks.label : deps.newLabel();
    const pointer = whole ? pointerOnScreen(s.windowAt, e) : { x: e.screenX, y: e.screenY };
    const at = origin(s, pointer.x, pointer.y);
    const torn: Torn = {
      label,
      whole,
      created: whole,
      handedOver: false,
      size,
      last: { ...at, ...size },
      target: null,
      lastMove: clock.now(),
    };
    s.torn = torn;
    s.screen = pointer;
    hooks.onDragState({ draggingTabId: s.tabId, ghost: null });
    void bus
      .listen<StripRectPayload>(POPOUT_EVENTS.stripRect, (answer) => {
        if (answer?.requester === hooks.label && answer.rect && typeof answer.label === "string")
          s.strips.set(answer.label, answer.rect);
      })
      .then((unlisten) => {
        if (s.ended) unlisten();
        else s.unlistenStrips = unlisten;
      });
    bus.emit(POPOUT_EVENTS.stripQuery, { requester: hooks.label });
    armWatchdog(s, torn);
    if (whole) return;
    const rect = { ...at, ...size };
    commands.popoutTab({ label, route: popoutQuery(label), ...rect }).then(
      () => {
        torn.created = true;
        // No check pending means it came while the window was being made.
        if (s.watchdog === undefined && !s.ended && s.torn === torn) armWatchdog(s, torn);
        // Straight after the answer, so the new page's first boot query finds its record.
        hooks.submitTearOff({ tabId: s.tabId, fromLabel: hooks.label, newLabel: label, rect });
        if (!s.ended && s.screen) step(s);
      },
      () => {
        if (s.torn !== torn) return;
        s.torn = undefined;
        if (s.watchdog !== undefined) clock.clearTimeout(s.watchdog);
        s.watchdog = undefined;
      },
    );
  }

  function leavesStrip(s: Session, e: PointerEvent): boolean {
    if (e.clientX < 0 || e.clientY < 0 || e.clientX > view.innerWidth || e.clientY > view.innerHeight) return true;
    const strip = hooks.strip()?.getBoundingClientRect();
    const top = strip ? strip.top : s.stripTop;
    const bottom = strip ? strip.bottom : s.stripTop;
    const dx = e.clientX - s.startX;
    const dy = e.clientY - s.startY;
    return (e.clientY < top - TEAR_SLACK_PX || e.clientY > bottom + TEAR_SLACK_PX) && Math.abs(dy) > Math.abs(dx);
  }

  const onMove = (e: PointerEvent) => {
    const s = session;
    if (!s || e.pointerId !== s.pointerId) return;
    if (e.buttons === 0) {
      drop(s);
      return;
    }
    if (!s.torn && !s.started && Math.hypot(e.clientX - s.startX, e.clientY - s.startY) < DRAG_START_PX) return;
    s.started = true;
    suppressClick = true;
    e.preventDefault();
    if (s.torn) {
      s.torn.lastMove = clock.now();
      s.screen = s.torn.whole ? pointerOnScreen(s.windowAt, e) : { x: e.screenX, y: e.screenY };
      schedule(s);
      return;
    }
    // A window that is to follow the pointer itself must know where it lies first: the page's
    // own screen point can be off by wherever the window went since the page last learnt it.
    if (leavesStrip(s, e) && !(s.placing && hooks.tearsWholeWindow())) tearOff(s, e);
    else reorder(s, e);
  };

  const onUp = (e: PointerEvent) => {
    if (session && e.pointerId === session.pointerId) drop(session);
  };

  function drop(s: Session): void {
    // The window goes where the pointer was released even when the frame for that move never came
    // (a busy or hidden page draws late): its place and the strip under it are taken now.
    if (s.framePending) step(s);
    const torn = s.torn;
    if (torn && torn.created && !torn.handedOver) {
      bus.emit(POPOUT_EVENTS.overlap, { source: hooks.label, targetLabel: null });
      if (torn.target) hooks.submitMove({ tabId: s.tabId, fromLabel: torn.label, toLabel: torn.target, index: null });
      else bus.emit(POPOUT_EVENTS.geometry, { label: torn.label, rect: torn.last });
    }
    end(s);
  }

  function end(s: Session): void {
    s.ended = true;
    if (s.watchdog !== undefined) clock.clearTimeout(s.watchdog);
    s.watchdog = undefined;
    s.strips.clear();
    s.unlistenStrips?.();
    view.document.body.classList.remove(DRAGGING_BODY_CLASS);
    view.removeEventListener("pointermove", onMove);
    view.removeEventListener("pointerup", onUp);
    view.removeEventListener("pointercancel", onUp);
    if (session === s) session = undefined;
    hooks.onDragState({ draggingTabId: null, ghost: null });
  }

  return {
    startTabDrag(
      tab: { id: string; title: string },
      e: PointerEvent,
      tabElement: HTMLElement | null | undefined,
    ): void {
      if (e.button !== 0) return;
      // A press of the same pointer while a drag runs means that drag's release went where this
      // page could not hear it (the window system took the pointer, or another frame got it):
      // that drag ends as it stands and this press starts anew.
      if (session && e.pointerId === session.pointerId) drop(session);
      if (session) return;
      const tabRect = tabElement?.getBoundingClientRect();
      const stripRect = hooks.strip()?.getBoundingClientRect();
      const stripTop = stripRect ? stripRect.top : e.clientY - DEFAULT_GRAB.y;
      session = {
        tabId: tab.id,
        pointerId: e.pointerId,
        startX: e.clientX,
        startY: e.clientY,
        grabX: tabRect && tabRect.width > 0 ? e.clientX - tabRect.left : DEFAULT_GRAB.x,
        grabY: stripRect && stripRect.height > 0 ? e.clientY - stripRect.top : DEFAULT_GRAB.y,
        stripTop,
        tabWidth: measured(tabRect?.width, DEFAULT_TAB_WIDTH),
        started: false,
        index: undefined,
        framePending: false,
        placing: false,
        strips: new Map(),
        ended: false,
      };
      const at = stripTabs().findIndex((el) => el.dataset.tabId === tab.id);
      if (at >= 0) session.index = at;
      const s = session;
      if (hooks.tearsWholeWindow() && deps.windowPosition) {
        s.placing = true;
        void deps
          .windowPosition()
          .then(
            (place) => {
              if (place && !s.windowAt) s.windowAt = place;
            },
            () => undefined,
          )
          .finally(() => (s.placing = false));
      }
      view.document.body.classList.add(DRAGGING_BODY_CLASS);
      view.addEventListener("pointermove", onMove);
      view.addEventListener("pointerup", onUp);
      view.addEventListener("pointercancel", onUp);
    },
    /** True once after a drag, so the click that ends it does not select the tab. */
    consumeClickSuppression(): boolean {
      const was = suppressClick;
      suppressClick = false;
      return was;
    },
    dragging: () => session !== undefined,
    dispose(): void {
      if (session) end(session);
    },
  };
}

export type TabDragController = ReturnType<typeof createTabDragController>;
