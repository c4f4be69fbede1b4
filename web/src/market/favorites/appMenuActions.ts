import type { RevealResult } from "../../apppane/appSources";
import type { AppSourceInfo, InstallResult, OpenExternalAction } from "../../services/daemon/extensions";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { isVersionNewer } from "../appUpdates";
import type { AppMenuAction } from "./appActionsMenu";
import type { AppOpening } from "./appOpening";

// What each item of the app actions menu does. Every failure ends as an error toast.

export const NOT_INSTALLED = "此电脑尚未安装该应用";

/** The app the menu was opened for. */
export interface MenuTarget {
  id: string;
  entry: MarketEntry;
  installed: InstalledPlugin | undefined;
  href: string;
  hasAction: boolean;
}

type Level = "info" | "success" | "error";

export interface AppMenuActionDeps {
  opening: AppOpening;
  reloadCatalog(): Promise<unknown>;
  installFromMarket(id: string, localPath?: string, stage?: string, source?: string): Promise<InstallResult>;
  getAppSourceInfo(id: string): Promise<AppSourceInfo | null>;
  fetchMarketApp(id: string): Promise<MarketEntry>;
  openExternalTarget(action: OpenExternalAction, target: string): Promise<{ ok: true } | { ok: false; error: string }>;
  /** The app's interface address for a browser; undefined when it has none. */
  uiAddress(id: string): string | undefined;
  showPluginInForeground(id: string): Promise<unknown>;
  revealSource(id: string): Promise<RevealResult>;
  openProviderSettings(id: string): void;
  uninstallPlugin(id: string): Promise<boolean>;
  isFavorite(id: string): boolean;
  setFavorite(id: string, favorite: boolean): Promise<void>;
  copyText(text: string): Promise<unknown>;
  confirm(message: string, confirmLabel: string): Promise<boolean>;
  toast(text: string, level: Level): void;
  dispatch(name: string, detail?: unknown): void;
  /** Closes the favourites dialog (when it is open). */
  closeDialog(): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

const fail = (text: string): never => {
  throw new Error(text);
};

export function createAppMenuActions(deps: AppMenuActionDeps) {
  const installed = (target: MenuTarget) => target.installed ?? fail(NOT_INSTALLED);

  async function install(result: Promise<InstallResult>, failed: string, done: string): Promise<void> {
    const answer = await result;
    if (!answer.ok) fail(answer.error || failed);
    await deps.reloadCatalog().catch(() => undefined);
    deps.toast(done, "success");
  }

  const actions: Record<AppMenuAction, (target: MenuTarget) => Promise<void>> = {
    openLink: (t) => deps.opening.openAppLink(t.href),
    openApp: (t) => deps.opening.openApp(t.id),
    install: (t) =>
      install(deps.installFromMarket(t.id, undefined, t.entry.stage || "release"), "安装失败", "应用已安装"),
    async copyLink(t) {
      await deps.copyText(t.href);
      deps.toast("链接已复制", "success");
    },
    async checkUpdate(t) {
      const app = installed(t);
      const latest = await deps.fetchMarketApp(t.id);
      const local = app.manifest.version ?? t.entry.localVersion ?? "";
      if (latest.version && isVersionNewer(local, latest.version))
        deps.toast(`发现新版本 ${latest.version}，可在详情中更新`, "info");
      else deps.toast("没有发现更新版本", "info");
    },
    favorite: (t) => deps.setFavorite(t.id, !deps.isFavorite(t.id)),
    async reinstall(t) {
      const info = await deps.getAppSourceInfo(t.id).catch(() => null);
      const local = info?.sourceExists && info.sourcePath ? info.sourcePath : undefined;
      const result = local ? deps.installFromMarket(t.id, local, undefined, "local") : deps.installFromMarket(t.id);
      await install(result, "重新安装失败", "应用已重新安装");
    },
    async openDataDir(t) {
      const dataDir = t.installed?.dataDir || fail(NOT_INSTALLED);
      const result = await deps.openExternalTarget("default-app", dataDir);
      if (!result.ok) fail(result.error || "无法打开数据目录");
    },
    async openInBrowser(t) {
      if (!t.installed) fail("请先安装该应用");
      await deps.showPluginInForeground(t.id);
      const address = deps.uiAddress(t.id) ?? fail("无法打开浏览器");
      const result = await deps.openExternalTarget("system-browser", address);
      if (!result.ok) fail(result.error || "无法打开浏览器");
    },
    async revealSource(t) {
      const result = await deps.revealSource(t.id);
      if (!result.ok) fail(result.error);
    },
    async aiSettings(t) {
      if (!t.installed) fail("请先安装该应用");
      deps.openProviderSettings(t.id);
    },
    async detail(t) {
      deps.closeDialog();
      deps.dispatch("vask:open-apps", { tab: t.entry.owned === true ? "published" : "all", appId: t.id });
    },
    async reviews(t) {
      deps.closeDialog();
      deps.dispatch("vask:open-apps", { tab: "all", appId: t.id, section: "reviews" });
    },
    async uninstall(t) {
      installed(t);
      if (!(await deps.confirm(`卸载「${t.entry.name}」？收藏入口会保留。`, "确认卸载"))) return;
      if (!(await deps.uninstallPlugin(t.id))) fail("卸载失败");
      await deps.reloadCatalog().catch(() => undefined);
      deps.toast("应用已卸载", "success");
    },
  };

  return {
    async run(action: AppMenuAction, target: MenuTarget): Promise<void> {
      try {
        await actions[action](target);
      } catch (error) {
        deps.toast(messageOf(error), "error");
      }
    },
  };
}
