import { onCleanup } from "solid-js";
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

// Where the split layout's stores meet the daemon, web storage and the shell. The layout is made
// per mount of the agent screen (its body classes and listeners end with it), so its stores are
// made here, in the mounting component's owner, rather than by the page root.

/** Whether tabs can be torn off into pop-out windows. Off until pop-out windows exist. */
export function popoutAvailable(): boolean {
  return false;
}

const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

export function createAppPaneServices(deps: { updates: AppUpdatesStore; renderedWidth: () => number | undefined }) {
  const mini = pageMiniApps();
  const layout = createSplitLayoutStore({
    storage: webStorage,
    renderedWidth: deps.renderedWidth,
    onReveal: () => dispatch("vask:reveal-app-pane", {}),
  });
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
  });
  onCleanup(pane.dispose);
  const sources = createAppSources({
    read: extensions.getAppSourceInfo,
    openExternal,
    openWithDaemon: (target) => extensions.openExternalTarget("default-app", target),
  });
  const depsInstall = createDepsInstallStore({ install: installAppDeps, clock: systemClock });
  return {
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
