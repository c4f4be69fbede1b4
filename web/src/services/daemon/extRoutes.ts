import { daemonBaseUrl } from "../../native/runtime";
import { type BuiltRequest, type RequestInput, type RequestRow, buildRequest, route } from "../requestTable";
import { daemonFetch } from "./client";
import { INVALID_APP_ID_TEXT, isValidAppId } from "../../shared/appId";

// The daemon's mini-app and marketplace routes. An installed app's own routes ("/ext/{id!}") take
// the id exactly as the daemon knows it; the marketplace's take it percent-encoded.

// The ids the daemon gives apps; a raw id outside the rule never reaches a path.
export { APP_ID_RULE, INVALID_APP_ID_TEXT, isValidAppId } from "../../shared/appId";

export const EXT_ROUTES = {
  listPlugins: route("GET /ext/list"),
  getPlugin: route("GET /ext/{id!}"),
  showPluginInForeground: route("POST /ext/{id!}/foreground"),
  hidePluginToBackground: route("POST /ext/{id!}/background"),
  stopPlugin: route("POST /ext/{id!}/stop"),
  disablePlugin: route("POST /ext/{id!}/disable"),
  enablePlugin: route("POST /ext/{id!}/enable"),
  uninstallPlugin: route("DELETE /ext/{id!}"),
  pluginIcon: route("GET /ext/{id!}/icon"),
  getAppSourceInfo: route("GET /ext/{id}/source"),
  openExternalTarget: route("POST /sysapp/open-external", "json"),
  fetchMarketApp: route("GET /ext/market/detail/{id}"),
  fetchWhoami: route("GET /ext/market/whoami"),
  fetchLeaderboard: route("GET /ext/market/leaderboard"),
  fetchPublishedApps: route("GET /ext/market/published"),
  fetchAssistantApps: route("GET /ext/market/assistant-apps"),
  fetchAppReviews: route("GET /ext/market/{id}/ratings?page&limit"),
  submitAppReview: route("POST /ext/market/{id}/rate", "json"),
  submitTip: route("POST /ext/market/{id}/tip", "json"),
  fetchTipSummary: route("GET /ext/market/{id}/tip-summary"),
  fetchMyTips: route("GET /ext/market/my-tips?limit&cursor"),
  fetchMyTipsSummary: route("GET /ext/market/my-tips/summary"),
  fetchScreenshots: route("GET /ext/market/{id}/screenshots"),
  uploadScreenshot: route("POST /ext/market/{id}/screenshots", "form"),
  uploadAppIcon: route("POST /ext/market/{id}/icon", "form"),
  deleteScreenshot: route("DELETE /ext/market/{id}/screenshots/{shotId}"),
  searchKeyword: route("GET /ext/market/search?q&stage&sort"),
  searchSemantic: route("GET /ext/market/semantic?q&stage"),
  downloadFromMarket: route("GET /ext/market/download/{id}?stage"),
  installFromMarket: route("POST /ext/market/install", "json"),
  marketAsset: route("GET /ext/market/asset/{id}/{kind}/{n}"),
  baseServiceCli: route("POST /svc/app.vask.base/cli", "json"),
  readFavorites: route("GET /ext/market/favorites"),
  sendFavorites: route("POST /ext/market/favorites", "json"),
  installAppDeps: route("POST /ext/deps/install", "json"),
  reportActiveTab: route("POST /sysapp/intent/active-tab", "json"),
  readAppAccess: route("GET /ext/market/access/{id}"),
  changeAppAccess: route("PUT /ext/market/access/{id}", "json"),
} satisfies Record<string, RequestRow>;

export type ExtRouteName = keyof typeof EXT_ROUTES;

export interface ExtCall extends RequestInput {
  signal?: AbortSignal;
  /** The request is abandoned (a TimeoutError) after this long. */
  timeoutMs?: number;
}

const RAW_PARAM = /\{(\w+)!\}/g;

function built(name: ExtRouteName, input: RequestInput): { url: string; request: BuiltRequest } {
  const row = EXT_ROUTES[name];
  for (const [, param] of row.path.matchAll(RAW_PARAM)) {
    if (!isValidAppId(input.params?.[param])) throw new Error(INVALID_APP_ID_TEXT);
  }
  const base = daemonBaseUrl();
  const result = buildRequest(row, input, base);
  if (!result.ok) throw new Error(INVALID_APP_ID_TEXT);
  return { url: base + result.request.path, request: result.request };
}

/**
 * The URL of a route with the caller's values. A raw id that breaks the app id rule, or any value
 * that would not stay its own path segment, fails with "应用ID无效" before anything is sent.
 */
export function extUrl(name: ExtRouteName, input: RequestInput = {}): string {
  return built(name, input).url;
}

/** One daemon request of the group, with the local token; HTTP errors are answers. */
export function extFetch(name: ExtRouteName, call: ExtCall = {}): Promise<Response> {
  const { url, request } = built(name, call);
  const limit = call.timeoutMs === undefined ? undefined : AbortSignal.timeout(call.timeoutMs);
  const signals = [call.signal, limit].filter((s): s is AbortSignal => s !== undefined);
  const init: RequestInit = { method: request.method };
  if (signals.length) init.signal = signals.length === 1 ? signals[0] : AbortSignal.any(signals);
  if (request.body !== undefined) {
    init.body = request.body;
    if (EXT_ROUTES[name].body === "json") init.headers = { "Content-Type": "application/json" };
  }
  return daemonFetch(url, init);
}

/** The answer's JSON; an empty or unparsable body reads as undefined. */
export async function readJson(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    return text ? (JSON.parse(text) as unknown) : undefined;
  } catch {
    return undefined;
  }
}
