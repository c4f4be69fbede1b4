import { buildAppLink, parseAppLink } from "../../miniapps/appLink";

/** The window event that opens the app actions menu: detail {id, x, y, href}. */
export const APP_ACTIONS_EVENT = "vask:app-actions";

// The per-app actions menu of the favourites dialog and the app chips: which link it acts on,
// which items it offers, and which of several quick requests gets to open.

/** The link the menu acts on: the given one when it points into this app, else the app's plain link. */
export function menuLink(appId: string, href: unknown): { href: string; hasAction: boolean } {
  const parsed = typeof href === "string" ? parseAppLink(href) : undefined;
  if (parsed && parsed.appId === appId) return { href: parsed.href, hasAction: parsed.action !== null };
  return { href: buildAppLink(appId), hasAction: false };
}

export type AppMenuAction =
  | "openLink"
  | "openApp"
  | "install"
  | "copyLink"
  | "checkUpdate"
  | "favorite"
  | "reinstall"
  | "openDataDir"
  | "openInBrowser"
  | "revealSource"
  | "aiSettings"
  | "detail"
  | "reviews"
  | "uninstall";

export interface AppMenuItem {
  action: AppMenuAction;
  label: string;
  danger?: boolean;
}

export function appMenuItems(state: { installed: boolean; linkHasAction: boolean; favorite: boolean }): AppMenuItem[] {
  const first: AppMenuItem = !state.installed
    ? { action: "install", label: "安装应用" }
    : state.linkHasAction
      ? { action: "openLink", label: "打开链接" }
      : { action: "openApp", label: "打开应用" };
  return [
    first,
    { action: "copyLink", label: "复制链接" },
    { action: "checkUpdate", label: "检查更新" },
    { action: "favorite", label: state.favorite ? "取消收藏" : "收藏应用" },
    { action: "reinstall", label: "重新安装" },
    { action: "openDataDir", label: "打开数据存储位置" },
    { action: "openInBrowser", label: "浏览器打开" },
    { action: "revealSource", label: "导航到源码" },
    { action: "aiSettings", label: "AI 设置" },
    { action: "detail", label: "详情" },
    { action: "reviews", label: "评论" },
    { action: "uninstall", label: "卸载", danger: true },
  ];
}

/**
 * Numbers the menu's requests. Opening waits for the catalogue, so a slower earlier request must not
 * open over a later one, nor any request over a dialog that has since closed.
 */
export function createMenuRequests() {
  let latest = 0;
  return {
    next: () => ++latest,
    isLatest: (n: number) => n === latest,
    /** Every request made so far is stale. */
    drop: () => void ++latest,
  };
}
