import { createSignal } from "solid-js";
import type { ShellWindow } from "../native/contract";
import type { AppRecord } from "../miniapps/appRecord";
import type { Clock, TimerHandle } from "../shared/clock";
import { POPOUT_EVENTS, type PopoutBus, type Unlisten, type WindowStatePayload } from "./popoutEvents";
import { logicalOuterPosition, screenStripRect } from "./stripRect";

// A pop-out window's page: it holds only what the main window tells it, asking until main answers.

export const BOOT_QUERY_EVERY_MS = 500;
export const BOOT_QUERY_FOR_MS = 15_000;

export interface PopoutPageDeps {
  label: string;
  clock: Clock;
  bus: PopoutBus;
  win: ShellWindow | undefined;
  listApps(): Promise<AppRecord[]>;
  strip(): Element | null | undefined;
}

export function createPopoutPageStore(deps: PopoutPageDeps) {
  const { label, clock, bus } = deps;
  const [tabIds, setTabIds] = createSignal<string[]>([]);
  const [selected, setSelected] = createSignal<string | undefined>();
  const [connected, setConnected] = createSignal(false);
  const [dockTarget, setDockTarget] = createSignal(false);
  const [apps, setApps] = createSignal<AppRecord[]>([]);
  let asking: TimerHandle | undefined;
  const stops: Unlisten[] = [];
  let disposed = false;

  const stopAsking = () => {
    if (asking !== undefined) clock.clearInterval(asking);
    asking = undefined;
  };

  const readApps = () =>
    deps.listApps().then(
      (list) => !disposed && setApps(list),
      () => undefined,
    );

  function select(tabId: string): void {
    setSelected(tabId);
    bus.emit(POPOUT_EVENTS.activate, { label, tabId });
  }

  function onState(state: WindowStatePayload): void {
    if (state?.label !== label || !Array.isArray(state.tabIds)) return;
    setConnected(true);
    stopAsking();
    const ids = state.tabIds.filter((id): id is string => typeof id === "string");
    if (ids.length === 0) {
      void deps.win?.close?.().catch(() => undefined);
      return;
    }
    setTabIds(ids);
    const keep = selected();
    setSelected(
      keep && ids.includes(keep)
        ? keep
        : state.activeTabId && ids.includes(state.activeTabId)
          ? state.activeTabId
          : ids[0],
    );
    // Main has just brought the tab's app to the front; the list read at mount may predate that.
    void readApps();
  }

  async function onFocus(payload: { label?: unknown; tabId?: unknown }): Promise<void> {
    if (payload?.label !== label) return;
    try {
      await deps.win?.unminimize?.();
      await deps.win?.setFocus?.();
    } catch {
      // Focusing is a courtesy; the tab is still selected.
    }
    const tabId = payload.tabId;
    if (typeof tabId === "string" && tabIds().includes(tabId) && selected() !== tabId) select(tabId);
  }

  return {
    label,
    tabIds,
    selected,
    connected,
    dockTarget,
    apps,
    readApps,
    start(): void {
      void readApps();
      const listen = <T>(event: (typeof POPOUT_EVENTS)[keyof typeof POPOUT_EVENTS], handler: (p: T) => void) =>
        void bus.listen<T>(event, handler).then((stop) => (disposed ? stop() : stops.push(stop)));
      listen<WindowStatePayload>(POPOUT_EVENTS.windowState, onState);
      listen<{ targetLabel?: unknown }>(POPOUT_EVENTS.overlap, (p) => setDockTarget(p?.targetLabel === label));
      listen<{ requester?: unknown }>(POPOUT_EVENTS.stripQuery, (p) => {
        if (typeof p?.requester !== "string") return;
        const requester = p.requester;
        void screenStripRect(deps.win, deps.strip()).then((rect) =>
          bus.emit(POPOUT_EVENTS.stripRect, { requester, label, rect }),
        );
      });
      listen<{ label?: unknown; tabId?: unknown }>(POPOUT_EVENTS.focus, (p) => void onFocus(p));
      const started = clock.now();
      bus.emit(POPOUT_EVENTS.bootQuery, { label });
      asking = clock.setInterval(() => {
        if (connected() || clock.now() - started >= BOOT_QUERY_FOR_MS) stopAsking();
        else bus.emit(POPOUT_EVENTS.bootQuery, { label });
      }, BOOT_QUERY_EVERY_MS);
    },
    select,
    closeTab: (tabId: string) => bus.emit(POPOUT_EVENTS.closeTab, { label, tabId }),
    closeWindow: () => bus.emit(POPOUT_EVENTS.closeWindow, { label }),
    /** Moves a tab to the clamped index and tells main the new order. */
    reorder(tabId: string, index: number): void {
      const rest = tabIds().filter((id) => id !== tabId);
      if (rest.length === tabIds().length) return;
      rest.splice(Math.max(0, Math.min(rest.length, index)), 0, tabId);
      setTabIds(rest);
      bus.emit(POPOUT_EVENTS.reorder, { label, tabIds: rest });
    },
    /** After the window was dragged by its strip: its place and size for the registry. */
    async reportGeometry(): Promise<void> {
      const win = deps.win;
      try {
        const position = await logicalOuterPosition(win);
        const size = await win?.outerSize?.();
        const scale = (await win?.scaleFactor?.()) || 1;
        if (!position || !size) return;
        bus.emit(POPOUT_EVENTS.geometry, {
          label,
          rect: { x: position.x, y: position.y, width: size.width / scale, height: size.height / scale },
        });
      } catch {
        // The registry keeps the last known place.
      }
    },
    dispose(): void {
      disposed = true;
      stopAsking();
      stops.splice(0).forEach((stop) => stop());
    },
  };
}

export type PopoutPageStore = ReturnType<typeof createPopoutPageStore>;
