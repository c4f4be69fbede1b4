// Where the marketplace page's tabs live in the address. Links from elsewhere are built by the
// frame's "vask:open-apps" handler.

export const APPS_TABS = ["leaderboard", "all", "mine", "published"] as const;
export type AppsTab = (typeof APPS_TABS)[number];

export const APPS_TAB_GLYPHS: Record<AppsTab, string> = { leaderboard: "↗", all: "✦", mine: "◈", published: "⬆" };

const isTab = (value: unknown): value is AppsTab => APPS_TABS.includes(value as AppsTab);

/** The tab a route parameter names; "fresh" is an older name of "all", anything unknown is the chart. */
export function tabFromRoute(param: string | undefined): AppsTab {
  if (param === "fresh") return "all";
  return isTab(param) ? param : "leaderboard";
}

/** The route of a tab: the chart is the page's bare route. */
export function routeOfTab(tab: AppsTab): string {
  return tab === "leaderboard" ? "/apps" : `/apps/${tab}`;
}
