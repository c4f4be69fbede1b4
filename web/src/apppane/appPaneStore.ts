import { batch, createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import type { Clock, TimerHandle } from "../shared/clock";
import type { ToastLevel } from "../ui/toast";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";
import { countAppOpened } from "./launcherList";
import { appTabId } from "./paneGroups";
import type { SplitLayoutStore } from "./splitLayoutStore";

// The right pane's apps and their lifecycle. The list comes from the daemon; loads are numbered so
// a slow answer never overwrites a newer one, and a failed load is tried again once after a pause.
// An app being updated in place keeps its tab through the update, even while the daemon briefly
// does not list it.

export const LIST_RETRY_MS = 1_200;
export const REFRESH_EVENT = "vask.ext.tab.refresh";

export interface AppPaneClient {
  listPluginsOrThrow(): Promise<AppRecord[]>;
  getPlugin(id: string): Promise<AppRecord | null>;
  showPluginInForeground(id: string): Promise<unknown>;
  hidePluginToBackground(id: string): Promise<boolean>;
  stopPlugin(id: string): Promise<boolean>;
  disablePlugin(id: string): Promise<boolean>;
  uninstallPlugin(id: string): Promise<boolean>;
}

export interface UpdateEntry {
  entry: AppRecord | undefined;
  phase: "updating" | "error";
  installed: boolean;
  closed: boolean;
  error: string;
}

export interface AppPaneDeps {
  client: AppPaneClient;
  installUpdate(id: string): Promise<{ ok: true } | { ok: false; error: string }>;
  layout: SplitLayoutStore;
  clock: Clock;
  storage: TextStorage;
  toast(text: string, level: ToastLevel): void;
  dispatch(name: string, detail?: unknown): void;
  /** Turns an app's phone preview on or off (at most one is on). */
  mobile: { isActive(id: string): boolean; toggle(id: string): void };
  /** Whether another window (a pop-out) holds the tab; such an app gets no tab here. */
  heldElsewhere?(tabId: string): boolean;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const isShownApp = (app: AppRecord) => app.status === "foreground" && !!app.manifest?.ui;

export function createAppPaneStore(deps: AppPaneDeps) {
  const { layout, client } = deps;
  const [apps, setApps] = createSignal<AppRecord[]>([]);
  const [loaded, setLoaded] = createSignal(false);
  const [updates, setUpdates] = createSignal<Record<string, UpdateEntry>>({});
  let sequence = 0;
  let retry: TimerHandle | undefined;
  let everLoaded = false;
  let alive = true;
  const codeReads = new Set<string>();

  const shownApps = () => apps().filter(isShownApp);
  const appFor = (id: string): AppRecord | undefined =>
    shownApps().find((app) => appIdOf(app) === id) ?? updates()[id]?.entry;
  const rightAppTabs = () => layout.groups().right.tabs.filter((t) => t.kind === "plugin");
  const hasTab = (id: string) => layout.groups().right.tabs.some((t) => t.id === appTabId(id));
  const isUpdating = (id: string) => updates()[id]?.phase === "updating";

  function setUpdate(id: string, entry: UpdateEntry | undefined): void {
    setUpdates((all) => {
      const next = { ...all };
      if (entry) next[id] = entry;
      else delete next[id];
      return next;
    });
  }

  function pruneTabs(): void {
    const keep = new Set([...shownApps().map(appIdOf), ...Object.keys(updates())]);
    const gone = rightAppTabs().filter((t) => !keep.has(t.pluginId!));
    if (gone.length === 0) return;
    const ids = new Set(gone.map((t) => t.id));
    const groups = layout.groups();
    layout.setGroups({ ...groups, right: { ...groups.right, tabs: groups.right.tabs.filter((t) => !ids.has(t.id)) } });
  }

  async function loadList(): Promise<void> {
    const mine = ++sequence;
    try {
      const list = await client.listPluginsOrThrow();
      if (mine !== sequence) return;
      if (retry !== undefined) deps.clock.clearTimeout(retry);
      retry = undefined;
      batch(() => {
        if (!everLoaded) {
          everLoaded = true;
          const groups = layout.groups();
          const present = new Set(groups.right.tabs.map((t) => t.id));
          const added = list
            .filter(isShownApp)
            .map(appIdOf)
            .filter((id) => id && !present.has(appTabId(id)) && !deps.heldElsewhere?.(appTabId(id)))
            .map((id) => ({ id: appTabId(id), kind: "plugin" as const, title: id, pluginId: id }));
          if (added.length)
            layout.setGroups({
              left: { ...groups.left, tabs: groups.left.tabs.filter((t) => !added.some((a) => a.id === t.id)) },
              right: { ...groups.right, tabs: [...groups.right.tabs, ...added] },
            });
        }
        setApps(list);
        setLoaded(true);
        pruneTabs();
      });
    } catch {
      if (mine !== sequence || retry !== undefined || !alive) return;
      retry = deps.clock.setTimeout(() => {
        retry = undefined;
        void loadList();
      }, LIST_RETRY_MS);
    }
  }

  /** Brings the app's tab into the right group as the active one, leaving the pane's mode alone. */
  function addActiveTab(id: string): void {
    const groups = layout.groups();
    const tabId = appTabId(id);
    const has = groups.right.tabs.some((t) => t.id === tabId);
    layout.setGroups({
      left: { ...groups.left, tabs: groups.left.tabs.filter((t) => t.id !== tabId) },
      right: {
        tabs: has ? groups.right.tabs : [...groups.right.tabs, { id: tabId, kind: "plugin", title: id, pluginId: id }],
        activeTabId: tabId,
      },
    });
  }

  async function openApp(id: string): Promise<void> {
    try {
      await client.showPluginInForeground(id);
    } catch (error) {
      deps.toast(messageOf(error), "error");
      return;
    }
    countAppOpened(deps.storage, id);
    await loadList();
    addActiveTab(id);
  }

  async function closeTab(tabId: string): Promise<void> {
    const tab = layout.groups().right.tabs.find((t) => t.id === tabId);
    if (!tab) return;
    const id = tab.kind === "plugin" ? tab.pluginId : undefined;
    if (id) {
      const entry = updates()[id];
      if (entry?.phase === "error") setUpdate(id, undefined);
      else if (entry) setUpdate(id, { ...entry, closed: true });
    }
    const app = id ? appFor(id) : undefined;
    const groups = layout.groups();
    layout.setGroups({ ...groups, right: { ...groups.right, tabs: groups.right.tabs.filter((t) => t.id !== tabId) } });
    layout.closeRightPaneWhenEmpty();
    if (!id) return;
    if (app?.manifest?.background?.enabled === true) await client.hidePluginToBackground(id);
    else await client.stopPlugin(id);
    await loadList();
  }

  async function updateInPlace(id: string): Promise<void> {
    if (Object.values(updates()).some((e) => e.phase === "updating")) return;
    let installed = updates()[id]?.installed ?? false;
    const entry = appFor(id);
    setUpdate(id, { entry, phase: "updating", installed, closed: false, error: "" });
    try {
      let updateError = "";
      if (!installed) {
        const result = await deps.installUpdate(id);
        if (result.ok) installed = true;
        else updateError = result.error || "更新失败，请稍后再试";
      }
      let reopenError = "";
      if (alive && hasTab(id)) {
        try {
          await client.showPluginInForeground(id);
        } catch (error) {
          reopenError = messageOf(error) || "应用未能恢复";
        }
      }
      await loadList();
      if (hasTab(id) && reopenError) {
        const reason = installed ? "更新已完成，重新打开失败" : "应用未能恢复";
        const error = [updateError, reason, reopenError].filter(Boolean).join("；");
        setUpdate(id, { entry, phase: "error", installed, closed: false, error });
        return;
      }
      setUpdate(id, undefined);
      if (updateError) deps.toast(updateError, "error");
      else if (hasTab(id)) {
        deps.dispatch(REFRESH_EVENT, { pluginId: id });
        deps.toast("应用已更新到最新版本", "success");
      }
    } catch (error) {
      if (hasTab(id)) setUpdate(id, { entry, phase: "error", installed, closed: false, error: messageOf(error) });
      else setUpdate(id, undefined);
    }
  }

  /** The daemon asked for the app: shown in the right pane, then brought to the front. */
  async function focusFromDaemon(id: string, mobile: boolean): Promise<void> {
    if (isUpdating(id)) return;
    layout.showApp(id);
    try {
      await client.showPluginInForeground(id);
    } catch {
      // The list below shows whatever state the app is in.
    }
    await loadList();
    if (mobile) queueMicrotask(() => !deps.mobile.isActive(id) && deps.mobile.toggle(id));
  }

  /**
   * The window event: show the app unless it is being updated; a failed update's notice goes.
   * It shows in the right pane unless `show` puts it elsewhere (a pop-out window holding its tab).
   */
  function focusApp(id: string, show: (id: string) => void = layout.showApp): void {
    if (isUpdating(id)) return;
    if (updates()[id]?.phase === "error") setUpdate(id, undefined);
    show(id);
  }

  async function rereadApp(id: string): Promise<void> {
    if (codeReads.has(id)) return;
    codeReads.add(id);
    try {
      const fresh = await client.getPlugin(id);
      if (fresh) setApps((list) => list.map((app) => (appIdOf(app) === id ? fresh : app)));
    } finally {
      codeReads.delete(id);
    }
  }

  async function closeMany(kind: "close-left" | "close-right" | "close-others", id: string): Promise<void> {
    const tabs = rightAppTabs();
    const at = tabs.findIndex((t) => t.pluginId === id);
    if (at < 0) return;
    const targets =
      kind === "close-left"
        ? tabs.slice(0, at)
        : kind === "close-right"
          ? tabs.slice(at + 1)
          : tabs.filter((_, i) => i !== at);
    for (const tab of targets) await closeTab(tab.id);
  }

  async function lifecycle(run: () => Promise<boolean>): Promise<void> {
    await run();
    await loadList();
  }

  return {
    apps,
    shownApps,
    loaded,
    updates,
    appFor,
    loadList,
    openApp,
    closeTab,
    closeMany,
    updateInPlace,
    focusFromDaemon,
    focusApp,
    rereadApp,
    background: (id: string) => lifecycle(() => client.hidePluginToBackground(id)),
    hibernate: (id: string) => lifecycle(() => client.stopPlugin(id)),
    disable: (id: string) => lifecycle(() => client.disablePlugin(id)),
    async uninstall(id: string): Promise<void> {
      const name = appFor(id) ? appNameOf(appFor(id)!) : id;
      if (!(await client.uninstallPlugin(id))) {
        deps.toast("卸载失败，请稍后再试", "error");
        return;
      }
      const groups = layout.groups();
      layout.setGroups({
        ...groups,
        right: { ...groups.right, tabs: groups.right.tabs.filter((t) => t.id !== appTabId(id)) },
      });
      layout.closeRightPaneWhenEmpty();
      await loadList();
      deps.toast(`已卸载「${name}」`, "success");
    },
    /** Only the app in front of an open right pane may keep its phone preview. */
    syncMobilePreviews(): void {
      const groups = layout.groups();
      const active = groups.right.tabs.find((t) => t.id === groups.right.activeTabId);
      const keep =
        layout.rightPaneOpen() && !layout.standalone() && active?.kind === "plugin" ? active.pluginId : undefined;
      for (const app of apps()) {
        const id = appIdOf(app);
        if (id !== keep && deps.mobile.isActive(id)) deps.mobile.toggle(id);
      }
    },
    dispose(): void {
      alive = false;
      if (retry !== undefined) deps.clock.clearTimeout(retry);
      retry = undefined;
    },
  };
}

export type AppPaneStore = ReturnType<typeof createAppPaneStore>;
