import { parseAppLink } from "../../miniapps/appLink";
import type { InstalledPlugin } from "../../services/daemon/extTypes";

// Opening an app, or a link into one, from the favourites dialog, its actions menu and the app
// chips: an app that is not here opens its marketplace page instead, a disabled one is enabled first.

export const OPENING_TEXT = {
  noUi: "此应用提供命令功能，没有可打开的界面",
  badLink: "应用链接格式不正确",
} as const;

export interface AppOpeningDeps {
  /** Loads the catalogue and answers the installed apps of that load. */
  loadInstalled(): Promise<InstalledPlugin[]>;
  enablePlugin(id: string): Promise<boolean>;
  showPluginInForeground(id: string): Promise<unknown>;
  requestDesktopAppLink(href: string): Promise<unknown>;
  dispatch(name: string, detail?: unknown): void;
}

export interface AppOpening {
  openApp(id: string): Promise<void>;
  openAppLink(href: string): Promise<void>;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createAppOpening(deps: AppOpeningDeps): AppOpening {
  async function openApp(id: string): Promise<void> {
    const installed = (await deps.loadInstalled()).find((app) => app.manifest.id === id);
    if (!installed) {
      deps.dispatch("vask:open-apps", { tab: "all", appId: id });
      return;
    }
    if (!installed.manifest.ui) throw new Error(OPENING_TEXT.noUi);
    // A failed enable is not final: bringing the app forward then fails with the daemon's reason.
    if (installed.status === "disabled") await deps.enablePlugin(id);
    await deps.showPluginInForeground(id);
    deps.dispatch("vask:ext.focus", { pluginId: id });
  }

  async function openAppLink(href: string): Promise<void> {
    const link = parseAppLink(href);
    if (!link) throw new Error(OPENING_TEXT.badLink);
    try {
      await deps.requestDesktopAppLink(link.href);
    } catch (error) {
      const code = messageOf(error);
      if (code === "app_not_installed") deps.dispatch("vask:open-apps", { tab: "all", appId: link.appId });
      else if (code === "app_link_unavailable") await openApp(link.appId);
      else throw error;
    }
  }

  return { openApp, openAppLink };
}
