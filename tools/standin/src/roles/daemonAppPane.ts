import { tokenGuard } from "../local-token.js";
import { HttpError, type Reply, type Request, type Service } from "../service.js";
import type { DaemonAuth } from "./daemonAuth.js";
import { APP_ID } from "./daemonExtensions.js";

// What the app pane asks of the daemon besides the app lifecycle: the marketplace's favourites
// (relayed; the marketplace folds every device's commands into one state by client sequence),
// the reinstall of an app's npm dependencies, and the note of which app tab is in front.

interface FavoritesState {
  entries: Record<string, boolean>;
  order: string[];
  category: string;
  clients: Record<string, number>;
}

type Operation =
  | { kind: "set"; id: string; favorite: boolean }
  | { kind: "import"; ids: string[] }
  | { kind: "move"; id: string; before: string | null }
  | { kind: "category"; value: string };

/** How the favourites route misbehaves until told otherwise. */
export type FavoritesFault = "not-found" | "other-user" | "not-json" | null;

export interface AppPaneFaults {
  favorites?: FavoritesFault;
  /** Package names the next dependency installs report as failed. */
  depsFailed?: string[];
  /** Dependency installs answer success false. */
  depsRefused?: boolean;
}

const isId = (v: unknown): v is string => typeof v === "string" && APP_ID.test(v);
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function validOperation(op: unknown): op is Operation {
  if (!isObject(op)) return false;
  switch (op.kind) {
    case "set":
      return isId(op.id) && typeof op.favorite === "boolean";
    case "import":
      return Array.isArray(op.ids) && op.ids.length <= 1000 && op.ids.every(isId);
    case "move":
      return isId(op.id) && (op.before === null || isId(op.before));
    case "category":
      return typeof op.value === "string" && op.value.length >= 1 && op.value.length <= 64;
    default:
      return false;
  }
}

function shownOrder(entries: Record<string, boolean>, order: string[]): string[] {
  return [...new Set([...order, ...Object.keys(entries)])].filter((id) => entries[id] === true);
}

function apply(state: FavoritesState, command: unknown): FavoritesState {
  if (!isObject(command)) throw new HttpError(400, "收藏操作格式错误", "bad_command");
  const { clientId, sequence, operation } = command;
  if (!isId(clientId) || !Number.isSafeInteger(sequence) || (sequence as number) < 1)
    throw new HttpError(400, "收藏操作序号无效", "bad_sequence");
  if (!isObject(operation)) throw new HttpError(400, "缺少收藏操作", "no_operation");
  if (!validOperation(operation)) throw new HttpError(400, "不支持的收藏操作", "bad_operation");
  if ((state.clients[clientId] ?? 0) >= (sequence as number)) return state;
  const entries = { ...state.entries };
  const clients = { ...state.clients, [clientId]: sequence as number };
  let category = state.category;
  if (operation.kind === "set") entries[operation.id] = operation.favorite;
  if (operation.kind === "import") for (const id of operation.ids) if (!(id in entries)) entries[id] = true;
  if (operation.kind === "category") category = operation.value;
  let order = shownOrder(entries, shownOrder(state.entries, state.order));
  if (operation.kind === "move" && entries[operation.id] === true && operation.id !== operation.before) {
    order = order.filter((id) => id !== operation.id);
    const at = operation.before === null ? -1 : order.indexOf(operation.before);
    order.splice(at < 0 ? order.length : at, 0, operation.id);
  }
  if (Object.keys(entries).length > 10_000 || Object.keys(clients).length > 1000)
    throw new HttpError(409, "收藏存储已达上限", "favorites_full");
  return { entries, order, category, clients };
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
  const stateOf = (user: string) =>
    favorites.get(user) ?? { entries: {}, order: [], category: "全部", clients: {} as Record<string, number> };

  const exchange = (req: Request): Reply => {
    guard(req);
    if (faults.favorites === "not-found") return { status: 404, text: "Not Found" };
    if (faults.favorites === "not-json") return { status: 502, text: "<html>bad gateway</html>" };
    const user = marketUser();
    if (!user) return { status: 401, json: { ok: false, error: "请先登录" } };
    const body = isObject(req.body) ? req.body : {};
    if (req.method === "POST" && body.expectedUserId !== user)
      return { status: 409, json: { ok: false, error: "登录账号已变化，请重新打开收藏", userId: user } };
    const commands = Array.isArray(body.commands) ? body.commands : [];
    if (commands.length > 100) return { status: 413, json: { ok: false, error: "一次最多同步 100 条收藏操作" } };
    let state = stateOf(user);
    try {
      for (const command of commands) state = apply(state, command);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      return { status: error.status, json: { ok: false, error: error.message } };
    }
    favorites.set(user, state);
    const userId = faults.favorites === "other-user" ? `${user}-other` : user;
    return { status: 200, json: { ok: true, userId, state } };
  };
  service.route("GET", "/ext/market/favorites", exchange);
  service.route("POST", "/ext/market/favorites", exchange);

  service.route("POST", "/ext/deps/install", (req) => {
    guard(req);
    const pluginId = isObject(req.body) ? req.body.pluginId : undefined;
    if (!isId(pluginId)) return { status: 400, json: { success: false, error: "应用ID无效" } };
    depsInstalls.push(pluginId);
    if (faults.depsRefused) return { status: 200, json: { success: false, error: "npm install failed" } };
    return { status: 200, json: { success: true, data: { pluginId, failed: faults.depsFailed ?? [] } } };
  });

  service.route("POST", "/sysapp/intent/active-tab", (req) => {
    guard(req);
    const pluginId = isObject(req.body) ? req.body.pluginId : undefined;
    if (isId(pluginId)) activeTabs.push(pluginId);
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
    setFaults(isObject(body) ? (body as AppPaneFaults) : {});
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
