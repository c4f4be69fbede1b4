import { tokenGuard } from "../local-token.js";
import type { Reply, Request, Service } from "../service.js";
import { isValidAppId } from "../shared/appId.js";
import {
  FAVORITES_TEXT,
  type FavoritesState,
  applyFavoritesCommand,
  defaultFavoritesState,
} from "../shared/favoritesRules.js";
import { isRecord } from "../shared/json.js";
import type { DaemonAuth } from "./daemonAuth.js";

// What the app pane asks of the daemon besides the app lifecycle: the marketplace's favourites
// (relayed; the marketplace folds every device's commands into one state by client sequence),
// the reinstall of an app's npm dependencies, and the note of which app tab is in front.

/** How the favourites route misbehaves until told otherwise. */
export type FavoritesFault = "not-found" | "other-user" | "not-json" | null;

export interface AppPaneFaults {
  favorites?: FavoritesFault;
  /** Package names the next dependency installs report as failed. */
  depsFailed?: string[];
  /** Dependency installs answer success false. */
  depsRefused?: boolean;
}

export function registerDaemonAppPane(service: Service, env: NodeJS.ProcessEnv, deps: { auth: DaemonAuth }) {
  const guard = tokenGuard(env, "local_auth_required");
  const favorites = new Map<string, FavoritesState>();
  /** Every app id the pane reported in front, oldest first. */
  const activeTabs: string[] = [];
  const depsInstalls: string[] = [];
  let faults: AppPaneFaults = {};

  const marketUser = () => {
    const user = deps.auth.session()?.userId;
    return user ? `mu-${user}` : undefined;
  };
  const stateOf = (user: string) => favorites.get(user) ?? defaultFavoritesState();

  const exchange = (req: Request): Reply => {
    guard(req);
    if (faults.favorites === "not-found") return { status: 404, text: "Not Found" };
    if (faults.favorites === "not-json") return { status: 502, text: "<html>bad gateway</html>" };
    const user = marketUser();
    if (!user) return { status: 401, json: { ok: false, error: "请先登录" } };
    const body = isRecord(req.body) ? req.body : {};
    if (req.method === "POST" && body.expectedUserId !== user)
      return { status: 409, json: { ok: false, error: "登录账号已变化，请重新打开收藏", userId: user } };
    const commands = Array.isArray(body.commands) ? body.commands : [];
    if (commands.length > 100) return { status: 413, json: { ok: false, error: "一次最多同步 100 条收藏操作" } };
    let state = stateOf(user);
    try {
      for (const command of commands) state = applyFavoritesCommand(state, command);
    } catch (error) {
      if (!(error instanceof Error)) throw error;
      // A full store is a conflict with what is kept; any other refusal is the command's own fault.
      const status = error.message === FAVORITES_TEXT.full ? 409 : 400;
      return { status, json: { ok: false, error: error.message } };
    }
    favorites.set(user, state);
    const userId = faults.favorites === "other-user" ? `${user}-other` : user;
    return { status: 200, json: { ok: true, userId, state } };
  };
  service.route("GET", "/ext/market/favorites", exchange);
  service.route("POST", "/ext/market/favorites", exchange);

  service.route("POST", "/ext/deps/install", (req) => {
    guard(req);
    const pluginId = isRecord(req.body) ? req.body.pluginId : undefined;
    if (!isValidAppId(pluginId)) return { status: 400, json: { success: false, error: "应用ID无效" } };
    depsInstalls.push(pluginId);
    if (faults.depsRefused) return { status: 200, json: { success: false, error: "npm install failed" } };
    return { status: 200, json: { success: true, data: { pluginId, failed: faults.depsFailed ?? [] } } };
  });

  service.route("POST", "/sysapp/intent/active-tab", (req) => {
    guard(req);
    const pluginId = isRecord(req.body) ? req.body.pluginId : undefined;
    if (isValidAppId(pluginId)) activeTabs.push(pluginId);
    return { status: 200, json: { ok: true } };
  });

  const setFaults = (next: AppPaneFaults) => {
    faults = { ...next };
  };
  const reset = () => {
    favorites.clear();
    activeTabs.length = 0;
    depsInstalls.length = 0;
    faults = {};
  };
  service.controlRoute("POST", "/__standin/app-pane/faults", (body) => {
    setFaults(isRecord(body) ? (body as AppPaneFaults) : {});
    return { status: 200, json: { ok: true } };
  });
  service.controlRoute("GET", "/__standin/app-pane", () => ({
    status: 200,
    json: { favorites: Object.fromEntries(favorites), activeTabs, depsInstalls },
  }));
  service.controlRoute("POST", "/__standin/app-pane/reset", () => {
    reset();
    return { status: 200, json: { ok: true } };
  });

  return { favorites, activeTabs, depsInstalls, setFaults, reset, marketUser };
}
