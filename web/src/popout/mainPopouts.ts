import type { ToastLevel } from "../ui/toast";
import { popoutQuery } from "../native/runtime";
import {
  MAIN_LABEL,
  type MoveTabPayload,
  type OverlapPayload,
  POPOUT_EVENTS,
  type PopoutBus,
  type PopoutCommands,
  type Rect,
  type TearOffPayload,
  type Unlisten,
} from "./popoutEvents";
import type { PopoutGeometry, PopoutRegistry } from "./popoutRegistry";

// The main window's side of the pop-out windows: it alone keeps the registry, answers the pop-out
// pages and drives the apps whose tabs move between windows.

export const POPOUT_OFFSET = 40;
export const RESTORE_OFFSET = 120;
export const MIN_POPOUT_SIZE = { width: 480, height: 360 };
export const DEFAULT_POPOUT_SIZE = { width: 720, height: 640 };

const TAB_PREFIX = "plugin:";
const appIdOfTab = (tabId: string) => (tabId.startsWith(TAB_PREFIX) ? tabId.slice(TAB_PREFIX.length) : tabId);

/** The size of a window torn off the main window: the right pane's, within limits. */
export function tornWindowSize(pane: { width: number; height: number } | undefined) {
  if (!pane || !(pane.width > 0) || !(pane.height > 0)) return { ...DEFAULT_POPOUT_SIZE };
  return {
    width: Math.max(MIN_POPOUT_SIZE.width, Math.round(pane.width)),
    height: Math.max(MIN_POPOUT_SIZE.height, Math.round(pane.height)),
  };
}

export interface MainPopoutDeps {
  registry: PopoutRegistry;
  bus: PopoutBus;
  commands: PopoutCommands;
  newLabel(): string;
  layout: {
    rightPaneOpen(): boolean;
    /** The tab leaves the right group (the pane closes when that empties it). */
    removeRightTab(tabId: string): void;
    /** Opens the right pane with the app's tab active there. */
    showApp(appId: string): void;
  };
  /** Main's strip on the screen in logical px, or null when it cannot be measured. */
  stripRect(): Promise<Rect | null>;
  /** Where the main window and its right pane lie on the screen, for placing new windows. */
  screenOrigin(): Promise<{ x: number; y: number }>;
  paneBox(): { left: number; top: number; width: number; height: number } | undefined;
  apps: {
    status(appId: string): string | undefined;
    backgroundEnabled(appId: string): boolean;
    foreground(appId: string): Promise<unknown>;
    background(appId: string): Promise<unknown>;
    stop(appId: string): Promise<unknown>;
    reload(): Promise<void>;
  };
  setDockTarget(on: boolean): void;
  toast(text: string, level: ToastLevel): void;
}

export function createMainPopouts(deps: MainPopoutDeps) {
  const { registry, bus, commands, apps } = deps;

  function sendState(label: string): void {
    const record = registry.byLabel(label);
    bus.emit(POPOUT_EVENTS.windowState, {
      label,
      tabIds: record ? record.tabIds : [],
      activeTabId: record ? record.activeTabId : null,
    });
  }

  const dockEach = (labels: string[]) => labels.forEach((label) => commands.dock(label));

  /** From a pop-out: its new state, and the window closes when nothing is left in it. */
  function afterLeaving(fromLabel: string): void {
    if (fromLabel === MAIN_LABEL) return;
    sendState(fromLabel);
    if (!registry.byLabel(fromLabel)?.tabIds.length) commands.dock(fromLabel);
  }

  async function ensureForeground(tabId: string): Promise<void> {
    const id = appIdOfTab(tabId);
    try {
      if (apps.status(id) !== "foreground") await apps.foreground(id);
    } catch {
      // The reloaded list shows whatever state the app is in.
    }
    await apps.reload();
  }

  async function release(tabId: string): Promise<void> {
    const id = appIdOfTab(tabId);
    try {
      if (apps.backgroundEnabled(id)) await apps.background(id);
      else await apps.stop(id);
    } catch {
      // The next list load shows the app as it is.
    }
  }

  function tearOff(payload: TearOffPayload): Promise<void> {
    deps.setDockTarget(false);
    if (payload.fromLabel === MAIN_LABEL) deps.layout.removeRightTab(payload.tabId);
    registry.putTab(payload.newLabel, payload.tabId, null, payload.rect);
    sendState(payload.newLabel);
    afterLeaving(payload.fromLabel);
    return ensureForeground(payload.tabId);
  }

  async function moveTab(payload: MoveTabPayload): Promise<void> {
    deps.setDockTarget(false);
    if (payload.toLabel === MAIN_LABEL) {
      dockEach(registry.removeTab(payload.tabId));
      await ensureForeground(payload.tabId);
      deps.layout.showApp(appIdOfTab(payload.tabId));
      return;
    }
    if (payload.fromLabel === MAIN_LABEL) deps.layout.removeRightTab(payload.tabId);
    registry.putTab(payload.toLabel, payload.tabId, payload.index);
    sendState(payload.toLabel);
    afterLeaving(payload.fromLabel);
    await ensureForeground(payload.tabId);
  }

  async function closeTab(label: string, tabId: string): Promise<void> {
    const emptied = registry.removeTab(tabId);
    dockEach(emptied);
    if (!emptied.includes(label)) sendState(label);
    await release(tabId);
    await apps.reload();
  }

  async function closeWindow(label: string): Promise<void> {
    deps.setDockTarget(false);
    const record = registry.byLabel(label);
    if (!record) {
      commands.dock(label);
      return;
    }
    registry.removeWindow(label);
    commands.dock(label);
    for (const tabId of record.tabIds) await release(tabId);
    await apps.reload();
  }

  async function answerStripQuery(requester: string): Promise<void> {
    const rect = deps.layout.rightPaneOpen() ? await deps.stripRect() : null;
    bus.emit(POPOUT_EVENTS.stripRect, { requester, label: MAIN_LABEL, rect });
  }

  /** Creates a pop-out window; false when the shell could not. */
  async function create(label: string, rect: Rect): Promise<boolean> {
    try {
      await commands.popoutTab({ label, route: popoutQuery(label), ...rect });
      return true;
    } catch {
      return false;
    }
  }

  const text = (value: unknown): value is string => typeof value === "string" && value.length > 0;
  const isRect = (value: unknown): value is Rect =>
    typeof value === "object" &&
    value !== null &&
    ["x", "y", "width", "height"].every((k) => typeof (value as Record<string, unknown>)[k] === "number");

  type Payload = Record<string, unknown>;
  const handlers: [string, (p: Payload) => void][] = [
    [POPOUT_EVENTS.bootQuery, (p) => text(p.label) && sendState(p.label)],
    [
      POPOUT_EVENTS.activate,
      (p) => {
        if (!text(p.label) || !text(p.tabId)) return;
        registry.setActive(p.label, p.tabId);
        void ensureForeground(p.tabId);
      },
    ],
    [POPOUT_EVENTS.closeTab, (p) => text(p.label) && text(p.tabId) && void closeTab(p.label, p.tabId)],
    [POPOUT_EVENTS.closeWindow, (p) => text(p.label) && void closeWindow(p.label)],
    [
      POPOUT_EVENTS.tearOff,
      (p) => {
        if (text(p.tabId) && text(p.fromLabel) && text(p.newLabel) && isRect(p.rect))
          void tearOff({ tabId: p.tabId, fromLabel: p.fromLabel, newLabel: p.newLabel, rect: p.rect });
      },
    ],
    [
      POPOUT_EVENTS.moveTab,
      (p) => {
        if (!text(p.tabId) || !text(p.fromLabel) || !text(p.toLabel)) return;
        const index = typeof p.index === "number" ? p.index : null;
        void moveTab({ tabId: p.tabId, fromLabel: p.fromLabel, toLabel: p.toLabel, index });
      },
    ],
    [
      POPOUT_EVENTS.geometry,
      (p) => text(p.label) && isRect(p.rect) && registry.mergeGeometry(p.label, p.rect as PopoutGeometry),
    ],
    [POPOUT_EVENTS.stripQuery, (p) => text(p.requester) && void answerStripQuery(p.requester)],
    [POPOUT_EVENTS.overlap, (p) => deps.setDockTarget((p as Partial<OverlapPayload>).targetLabel === MAIN_LABEL)],
    [
      POPOUT_EVENTS.reorder,
      (p) => {
        if (!text(p.label) || !Array.isArray(p.tabIds)) return;
        const record = registry.byLabel(p.label);
        const order = p.tabIds.filter((id): id is string => typeof id === "string");
        if (!record) return;
        const same =
          order.length === record.tabIds.length &&
          new Set(order).size === order.length &&
          order.every((id) => record.tabIds.includes(id));
        if (same) registry.replace({ ...record, tabIds: order });
        sendState(p.label);
      },
    ],
  ];

  return {
    /** Listens to the pop-out pages; the returned function stops listening. */
    listen(): () => void {
      const stops: Unlisten[] = [];
      let stopped = false;
      for (const [event, handler] of handlers) {
        void bus
          .listen<Payload>(event as never, (payload) => {
            if (typeof payload === "object" && payload !== null) handler(payload);
          })
          .then((unlisten) => (stopped ? unlisten() : stops.push(unlisten)));
      }
      return () => {
        stopped = true;
        stops.splice(0).forEach((stop) => stop());
      };
    },
    tearOff,
    moveTab,
    /** The drag controller's tear-off from main's own strip: the same handling, without waiting. */
    submitTearOff: (payload: TearOffPayload) => void tearOff(payload),
    submitMove: (payload: MoveTabPayload) => void moveTab(payload),

    /**
     * Shows an app whose tab may live in a pop-out: a live window is asked to show it; a stale
     * record loses the tab. Answers true when a pop-out took it.
     */
    async focusInPopout(appId: string): Promise<boolean> {
      const tabId = TAB_PREFIX + appId;
      const record = registry.holding(tabId);
      if (!record) return false;
      const live = await commands.list();
      if (live.includes(record.label)) {
        bus.emit(POPOUT_EVENTS.focus, { label: record.label, tabId });
        return true;
      }
      dockEach(registry.removeTab(tabId));
      return false;
    },

    /** The tab menu's pop-out: a new window beside the pane, then handled as a tear-off. */
    async popOut(appId: string): Promise<void> {
      const origin = await deps.screenOrigin();
      const box = deps.paneBox();
      const size = tornWindowSize(box);
      const rect = {
        x: Math.round(origin.x + (box?.left ?? 0) + POPOUT_OFFSET),
        y: Math.round(origin.y + (box?.top ?? 0) + POPOUT_OFFSET),
        ...size,
      };
      const label = deps.newLabel();
      if (!(await create(label, rect))) {
        deps.toast("弹出窗口失败（仅桌面端支持）", "error");
        return;
      }
      await tearOff({ tabId: TAB_PREFIX + appId, fromLabel: MAIN_LABEL, newLabel: label, rect });
    },

    /** At mount: every recorded window that is not open is opened again where it was. */
    async restore(): Promise<void> {
      const live = await commands.list();
      const origin = await deps.screenOrigin();
      for (const record of registry.list()) {
        if (live.includes(record.label)) continue;
        await create(record.label, {
          x: record.x ?? origin.x + RESTORE_OFFSET,
          y: record.y ?? origin.y + RESTORE_OFFSET,
          width: record.width ?? DEFAULT_POPOUT_SIZE.width,
          height: record.height ?? DEFAULT_POPOUT_SIZE.height,
        });
      }
    },
    sendState,
  };
}

export type MainPopouts = ReturnType<typeof createMainPopouts>;
