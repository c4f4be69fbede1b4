import { createSignal, onCleanup } from "solid-js";
import type { AppUpdatesStore } from "../market/appUpdatesStore";
import { pageMiniApps, pluginUiUrl } from "../miniapps/pageMiniApps";
import { openExternal, openWithSystem } from "../native/operations";
import { webStorage } from "../native/storage";
import { installAppDeps, reportActiveTab } from "../services/daemon/appPane";
import * as extensions from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import type { MarketEntry } from "../services/daemon/extTypes";
import { systemClock } from "../shared/clock";
import { showToast } from "../ui/toast";
import type { AppRecord } from "../miniapps/appRecord";
import { openAccessDialog } from "../market/access/AccessDialogHost";
import { appAccessSummary, refreshAppAccessSummary } from "../market/access/appAccessSummary";
import { openTipDialog } from "../market/tips/TipDialogHost";
import { createAppPaneStore } from "./appPaneStore";
import { createAppSources } from "./appSources";
import { createDepsInstallStore } from "./depsInstallStore";
import { createSplitLayoutStore } from "./splitLayoutStore";
import { currentShellWindow } from "../native/bridge";
import { createMainPopouts, tornWindowSize } from "../popout/mainPopouts";
import { type PopoutRegistry, createPopoutRegistry, newPopoutLabel } from "../popout/popoutRegistry";
import { popoutsAvailable, shellPopoutBus, shellPopoutCommands } from "../popout/popoutShell";
import { logicalOuterPosition, screenStripRect } from "../popout/stripRect";
import { type DragState, createTabDragController } from "../popout/tabDragController";
import { appIdOf } from "../miniapps/appRecord";
import { normalizeGroups, withoutRightTab } from "./paneGroups";

// Where the split layout's stores meet the daemon, web storage and the shell. The layout is made
// per mount of the agent screen (its body classes and listeners end with it), so its stores are
// made here, in the mounting component's owner, rather than by the page root.

/** Whether tabs can be torn off into pop-out windows: only inside the desktop shell. */
export function popoutAvailable(): boolean {
  return popoutsAvailable();
}

const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

export function createAppPaneServices(deps: {
  updates: AppUpdatesStore;
  renderedWidth: () => number | undefined;
  rightPane: () => HTMLElement | undefined;
}) {
  const mini = pageMiniApps();
  const layout = createSplitLayoutStore({
    storage: webStorage,
    renderedWidth: deps.renderedWidth,
    onReveal: (detail) => dispatch("vask:reveal-app-pane", detail),
  });
  const popoutRegistry = popoutAvailable() ? createPopoutRegistry({ storage: webStorage }) : undefined;
  const pane = createAppPaneStore({
    client: {
      listPluginsOrThrow: () => extensions.listPluginsOrThrow() as Promise<AppRecord[]>,
      getPlugin: (id) => extensions.getPlugin(id) as Promise<AppRecord | null>,
      showPluginInForeground: extensions.showPluginInForeground,
      hidePluginToBackground: extensions.hidePluginToBackground,
      stopPlugin: extensions.stopPlugin,
      disablePlugin: extensions.disablePlugin,
      uninstallPlugin: extensions.uninstallPlugin,
    },
    installUpdate: deps.updates.installMarketplaceAppUpdate,
    layout,
    clock: systemClock,
    storage: webStorage,
    toast: showToast,
    dispatch,
    mobile: mini.mobile,
    heldElsewhere: (tabId) => popoutRegistry?.holding(tabId) !== undefined,
  });
  onCleanup(pane.dispose);
  const sources = createAppSources({
    read: extensions.getAppSourceInfo,
    openExternal,
    openWithDaemon: (target) => extensions.openExternalTarget("default-app", target),
  });
  const depsInstall = createDepsInstallStore({ install: installAppDeps, clock: systemClock });
  const popouts = popoutRegistry && createPopoutServices(popoutRegistry, layout, pane, deps.rightPane);
  return {
    popouts,
    layout,
    pane,
    sources,
    depsInstall,
    mobile: mini.mobile,
    registry: mini.registry,
    storage: webStorage,
    toast: showToast,
    dispatch,
    reportActiveTab,
    dialogs: appDialogs,
    /** The marketplace by downloads, for the empty pane's popular apps; empty on failure. */
    marketList: (): Promise<MarketEntry[]> => searchMarket("", { sort: "downloads_desc" }).catch(() => []),
    openInBrowser: (id: string) => {
      const address = pluginUiUrl(id);
      if (address.ok) void openWithSystem(address.url);
    },
  };
}

/**
 * The main window's pop-out windows: the registry's owner and the drag controller of its strip.
 * Made only where pop-out windows can exist.
 */
function createPopoutServices(
  registry: PopoutRegistry,
  layout: ReturnType<typeof createSplitLayoutStore>,
  pane: ReturnType<typeof createAppPaneStore>,
  rightPane: () => HTMLElement | undefined,
) {
  const [dockTarget, setDockTarget] = createSignal(false);
  const [drag, setDrag] = createSignal<DragState>({ draggingTabId: null, ghost: null });
  const strip = () => rightPane()?.querySelector<HTMLElement>(".vask-pane-tabs") ?? null;
  const paneBox = () => {
    const r = rightPane()?.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0
      ? { left: r.left, top: r.top, width: r.width, height: r.height }
      : undefined;
  };
  const app = (id: string) => pane.apps().find((a) => appIdOf(a) === id);
  const newLabel = () => newPopoutLabel(systemClock.now());
  const main = createMainPopouts({
    registry,
    bus: shellPopoutBus,
    commands: shellPopoutCommands,
    newLabel,
    layout: {
      rightPaneOpen: () => layout.rightPaneOpen() && !layout.standalone(),
      removeRightTab: (tabId) => {
        layout.setGroups(withoutRightTab(layout.groups(), tabId));
        layout.closeRightPaneWhenEmpty();
      },
      showApp: layout.showApp,
    },
    stripRect: () => screenStripRect(currentShellWindow(), strip()),
    screenOrigin: async () =>
      (await logicalOuterPosition(currentShellWindow()).catch(() => undefined)) ?? {
        x: window.screenX,
        y: window.screenY,
      },
    paneBox,
    apps: {
      status: (id) => app(id)?.status,
      backgroundEnabled: (id) => app(id)?.manifest?.background?.enabled === true,
      foreground: extensions.showPluginInForeground,
      background: extensions.hidePluginToBackground,
      stop: extensions.stopPlugin,
      reload: pane.loadList,
    },
    setDockTarget,
    toast: showToast,
  });
  const controller = createTabDragController(
    {
      label: "main",
      strip,
      submitTearOff: main.submitTearOff,
      submitMove: main.submitMove,
      liveReorder: (tabId, index) => {
        const groups = layout.groups();
        const tab = groups.right.tabs.find((t) => t.id === tabId);
        if (!tab) return;
        const rest = groups.right.tabs.filter((t) => t !== tab);
        rest.splice(Math.max(0, Math.min(rest.length, index)), 0, tab);
        layout.setGroups(normalizeGroups({ ...groups, right: { ...groups.right, tabs: rest } }));
      },
      windowSize: () => tornWindowSize(paneBox()),
      tearsWholeWindow: () => false,
      onDragState: setDrag,
    },
    {
      clock: systemClock,
      bus: shellPopoutBus,
      commands: shellPopoutCommands,
      newLabel,
      view: window,
      requestFrame: (step) => void requestAnimationFrame(step),
    },
  );
  onCleanup(main.listen());
  onCleanup(controller.dispose);
  return { main, controller, dockTarget, drag };
}

/** The dialogs the tab menu opens, and the lock badge's title. */
export interface AppDialogs {
  openTip(app: { id: string; name: string; author: string }): void;
  openAccess(app: { id: string; name: string }): void;
  /** The access summary shown as the lock badge's title. */
  accessSummary(app: { id: string; owned: boolean; unpublished: boolean }): string | undefined;
}

const appDialogs: AppDialogs = {
  openTip: (app) => openTipDialog(app),
  openAccess: (app) => openAccessDialog(app.id, app.name, () => void refreshAppAccessSummary(app.id)),
  accessSummary: appAccessSummary,
};

export type AppPaneServices = ReturnType<typeof createAppPaneServices>;
