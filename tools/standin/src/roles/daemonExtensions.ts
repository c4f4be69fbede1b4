import path from "node:path";
import { tokenGuard } from "../local-token.js";
import { Persisted, dataDir } from "../persist.js";
import { HttpError, type Reply, type Request, type Service } from "../service.js";
import type { SseChannel } from "../sse.js";
import { APP_ID_RULE } from "../shared/appId.js";
import type { DaemonAuth } from "./daemonAuth.js";
import { pointsLedger } from "./pointsLedger.js";

// The daemon's installed mini-apps and its relay to the marketplace. A real daemon runs the apps and
// asks the marketplace service; here both are tables seeded with sample data, so every state the
// interface must draw is there from the start: an app one version behind, a beta entry, a private
// entry of the user's own, screenshots, an icon that does not decode, a background app, an app
// without an icon. Installs, status changes and the marketplace's own changes are kept in the data
// folder, so a restart of the daemon keeps them.

export const APP_ID = APP_ID_RULE;

export type AppStatus = "foreground" | "background" | "stopped" | "disabled";

export interface AppManifest {
  id: string;
  name: string;
  version: string;
  type: string;
  description: string;
  author: { name: string };
  icon?: string;
  ui: { entry: string; mobile?: string };
  services?: unknown;
  cloud?: { enabled: boolean; ownerUserId?: string };
  ownerUserId?: string;
  providers?: unknown[];
  background?: { enabled: boolean };
  permissions: string[];
}

export interface InstalledApp {
  manifest: AppManifest;
  status: AppStatus;
  installedAt: number;
  mobileContentHash: string | null;
  dataDir: string;
  rating: number;
  /** The folder a local reinstall reads from; absent for apps installed from the marketplace. */
  sourcePath?: string;
}

export interface MarketEntry {
  id: string;
  name: string;
  version: string;
  type: string;
  description: string;
  author: string;
  developer_name: string;
  developerName: string;
  tags: string[];
  downloads: number;
  downloads_7d: number;
  rating: number;
  rating_count: number;
  stage: string;
  visibility: "public" | "private";
  owned: boolean;
  permissions: string[];
  changelog: string;
  changelog_version: string;
  changelog_at: string;
  updated_at: string;
  published_at: string;
  /** Whether the entry is still listed (an unpublished entry stays known to its owner's history). */
  listed: boolean;
  /** Asset numbers of the screenshots. */
  screenshots: Array<{ id: string; n: number }>;
  /** An icon whose bytes do not decode as an image. */
  brokenIcon?: boolean;
}

interface Review {
  id: string;
  score: number;
  comment: string;
  created_at: string;
}

interface Tip {
  id: string;
  pluginId: string;
  amount: number;
  message?: string;
  client_tip_id: string;
  created_at: string;
}

/** A tip another user gave to one of the signed-in user's apps. */
interface ReceivedTip {
  tip_id: string;
  plugin_id: string;
  from_nickname: string | null;
  amount: number;
  message: string;
  message_hidden: boolean;
  status: "received" | "reversed";
  created_at: string;
}

export interface ExtensionsFile {
  installed: InstalledApp[];
  market: MarketEntry[];
  reviews: Record<string, Review[]>;
  tips: Tip[];
  /** Tips to the user's own apps; a file written before these were kept starts with the sample's. */
  received?: ReceivedTip[];
  /** Targets handed to the system opener, newest last (a stand-in opens nothing). */
  nextShot: number;
}

/** The most one tip may carry, and what one day's tips may add up to. */
const TIP_MAX = 10_000;
const TIP_DAILY_LIMIT = 5_000;
const DAY_MS = 86_400_000;
const SORTS: Record<string, (a: MarketEntry, b: MarketEntry) => number> = {
  published_at_desc: (a, b) => b.published_at.localeCompare(a.published_at),
  published_at_asc: (a, b) => a.published_at.localeCompare(b.published_at),
  downloads_desc: (a, b) => b.downloads - a.downloads,
  downloads_asc: (a, b) => a.downloads - b.downloads,
  rating_desc: (a, b) => b.rating - a.rating,
  rating_asc: (a, b) => a.rating - b.rating,
  name_asc: (a, b) => a.name.localeCompare(b.name),
  name_desc: (a, b) => b.name.localeCompare(a.name),
};

const iso = (ms: number) => new Date(ms).toISOString();

function manifest(id: string, name: string, version: string, extra: Partial<AppManifest> = {}): AppManifest {
  return {
    id,
    name,
    version,
    type: "mini-app",
    description: `${name}（示例应用）`,
    author: { name: "Vask 示例" },
    icon: "icon.svg",
    ui: { entry: "index.html" },
    permissions: [],
    ...extra,
  };
}

function entry(id: string, name: string, version: string, at: number, extra: Partial<MarketEntry> = {}): MarketEntry {
  return {
    id,
    name,
    version,
    type: "mini-app",
    description: `${name}：市场示例应用`,
    author: "Vask 示例",
    developer_name: "Vask 示例",
    developerName: "Vask 示例",
    tags: [],
    downloads: 100,
    downloads_7d: 10,
    rating: 4,
    rating_count: 3,
    stage: "release",
    visibility: "public",
    owned: false,
    permissions: [],
    changelog: "",
    changelog_version: version,
    changelog_at: iso(at),
    updated_at: iso(at),
    published_at: iso(at),
    listed: true,
    screenshots: [],
    ...extra,
  };
}

/** The sample data a fresh daemon starts from. */
export function seedExtensions(now = Date.now()): ExtensionsFile {
  const installed = (app: AppManifest, status: AppStatus, daysAgo: number, extra: Partial<InstalledApp> = {}) => ({
    manifest: app,
    status,
    installedAt: now - daysAgo * DAY_MS,
    mobileContentHash: app.ui.mobile ? `sha256-${app.id.toLowerCase()}` : null,
    dataDir: `apps-data/${app.id}`,
    rating: 0,
    ...extra,
  });
  return {
    installed: [
      // The host bridge's probe: an id that is not already a label, a cloud service with an owner,
      // provider slots and a mobile UI; framed in the background so the frame sync always has it.
      installed(
        manifest("Bridge_Probe.1", "桥接探针", "1.0.0", {
          ui: { entry: "index.html", mobile: "mobile.html" },
          services: ["cloud.vask.supabase"],
          cloud: { enabled: true, ownerUserId: "1000042" },
          ownerUserId: "1000042",
          providers: [{ slot: "chat", category: "llm" }],
          background: { enabled: true },
          permissions: ["fs.dialog", "friends.pick"],
        }),
        "background",
        30,
      ),
      installed(manifest("pomodoro-clock", "番茄时钟", "2.0.1", { background: { enabled: true } }), "background", 20),
      installed(manifest("plain-notes", "纯文本便签", "0.3.0", { icon: undefined }), "stopped", 10, {
        sourcePath: "/home/user/apps/plain-notes",
      }),
      // One version behind the marketplace's release.
      installed(manifest("weather-glance", "天气速览", "1.0.0"), "stopped", 5),
    ],
    market: [
      entry("weather-glance", "天气速览", "1.1.0", now - 2 * DAY_MS, {
        tags: ["天气", "工具"],
        downloads: 5200,
        rating: 4.6,
        rating_count: 128,
        changelog: "新增逐小时预报。",
        screenshots: [
          { id: "shot-1", n: 0 },
          { id: "shot-2", n: 1 },
        ],
      }),
      entry("pomodoro-clock", "番茄时钟", "2.0.1", now - 20 * DAY_MS, { tags: ["效率"], downloads: 8100, rating: 4.8 }),
      entry("sketch-lab", "草图实验室", "0.9.0-beta.2", now - DAY_MS, {
        stage: "beta",
        tags: ["绘图"],
        downloads: 40,
        screenshots: [{ id: "shot-3", n: 0 }],
      }),
      entry("my-ledger", "我的账本", "0.1.0", now - 3 * DAY_MS, { visibility: "private", owned: true, downloads: 1 }),
      entry("shared-board", "共享看板", "1.4.0", now - 7 * DAY_MS, { owned: true, tags: ["协作"], downloads: 230 }),
      entry("broken-icon", "图标损坏示例", "1.0.0", now - 9 * DAY_MS, { brokenIcon: true, downloads: 12, rating: 2.5 }),
    ],
    reviews: {
      "weather-glance": [{ id: "r1", score: 5, comment: "好用", created_at: iso(now - DAY_MS) }],
    },
    tips: [],
    received: [
      received("rt-1", "shared-board", "小林", 30, "谢谢作者，很好用", now - 2 * DAY_MS),
      received("rt-2", "my-ledger", null, 12, "", now - DAY_MS, { message_hidden: true }),
      received("rt-3", "shared-board", "阿明", 8, "手滑了", now - 3 * 3_600_000, { status: "reversed" }),
    ],
    nextShot: 100,
  };
}

function received(
  tip_id: string,
  plugin_id: string,
  from_nickname: string | null,
  amount: number,
  message: string,
  at: number,
  extra: Partial<ReceivedTip> = {},
): ReceivedTip {
  const date = new Date(at).toISOString();
  // The marketplace writes "year-month-day hours:minutes:seconds" in UTC.
  const created_at = `${date.slice(0, 10)} ${date.slice(11, 19)}`;
  return {
    tip_id,
    plugin_id,
    from_nickname,
    amount,
    message,
    message_hidden: false,
    status: "received",
    created_at,
    ...extra,
  };
}

function colorOf(id: string): string {
  let hash = 0;
  for (const ch of id) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  return `hsl(${hash % 360} 55% 45%)`;
}

function svg(width: number, height: number, fill: string, label: string): Reply {
  const text = label.replace(/[<>&"]/g, "");
  const body =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
    `<rect width="${width}" height="${height}" rx="${Math.round(width / 5)}" fill="${fill}"/>` +
    `<text x="50%" y="58%" font-size="${Math.round(height / 2.2)}" text-anchor="middle" fill="#fff" ` +
    `font-family="sans-serif">${text}</text></svg>`;
  return { status: 200, bytes: Buffer.from(body), contentType: "image/svg+xml" };
}

function isNewer(current: string, next: string): boolean {
  const parts = (v: string) =>
    v
      .replace(/^[vV]/, "")
      .split(/[.-]/)
      .slice(0, 3)
      .map((p) => (Number.isInteger(Number(p)) ? Number(p) : 0));
  const a = parts(current);
  const b = parts(next);
  for (let i = 0; i < 3; i++) if ((b[i] ?? 0) !== (a[i] ?? 0)) return (b[i] ?? 0) > (a[i] ?? 0);
  return false;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value ? value : undefined;
}

/** The multipart part named "file", as its bytes' length; undefined without one. */
function uploadedFile(req: Request): number | undefined {
  const raw = req.bytes.toString("latin1");
  const at = raw.search(/name="file"/);
  if (at < 0) return undefined;
  const start = raw.indexOf("\r\n\r\n", at);
  const end = raw.indexOf("\r\n--", start);
  return start < 0 || end < 0 ? undefined : end - start - 4;
}

export interface DaemonExtensions {
  state: Persisted<ExtensionsFile>;
  /** Back to the sample data (tests and the developer's "start over"). */
  reset(): void;
}

/**
 * Environment: VASK_STANDIN_MARKET_URL is the marketplace's address as entries name it in their
 * asset URLs (the interface never loads those directly).
 */
export function registerDaemonExtensions(
  service: Service,
  env: NodeJS.ProcessEnv,
  deps: { events: SseChannel; auth: DaemonAuth },
): DaemonExtensions {
  const dir = dataDir(env);
  const state = new Persisted<ExtensionsFile>(dir && path.join(dir, "daemon-extensions.json"), () => seedExtensions());
  const guard = tokenGuard(env, "local_auth_required");
  const marketUrl = (env.VASK_STANDIN_MARKET_URL || "https://market.vask.invalid").replace(/\/+$/, "");
  const { events } = deps;

  const data = () => state.get();
  const save = () => state.set(data());

  const checkedId = (id: string) => {
    if (!APP_ID.test(id)) throw new HttpError(400, "应用ID无效", "invalid_plugin_id");
    return id;
  };
  const installedApp = (id: string) => {
    const app = data().installed.find((a) => a.manifest.id === checkedId(id));
    if (!app) throw new HttpError(404, `应用 ${id} 未安装`, "plugin_not_found");
    return app;
  };
  const userId = () => deps.auth.session()?.userId;
  const visible = (e: MarketEntry) => e.listed && (e.visibility === "public" || e.owned);

  /** An entry as the interface receives it: with the local install's facts and its asset URLs. */
  const view = (e: MarketEntry) => {
    const local = data().installed.find((a) => a.manifest.id === e.id);
    const { listed: _listed, screenshots: _shots, brokenIcon: _broken, ...rest } = e;
    return {
      ...rest,
      installed: !!local,
      localVersion: local?.manifest.version ?? null,
      localPath: local?.sourcePath ?? null,
      source: local ? (local.sourcePath ? "local" : "market") : null,
      status: local?.status ?? null,
      iconUrl: `${marketUrl}/api/plugins/${encodeURIComponent(e.id)}/icon`,
    };
  };
  const entriesOf = (id: string) => data().market.filter((e) => e.id === id && visible(e));
  const ok = (json: Record<string, unknown> = {}): Reply => ({ status: 200, json: { ok: true, ...json } });

  const setStatus = (id: string, status: AppStatus, refuseDisabled = true) => {
    const app = installedApp(id);
    if (refuseDisabled && app.status === "disabled" && status !== "stopped")
      throw new HttpError(409, "应用已停用，请先启用", "plugin_disabled");
    if (app.status !== status) {
      app.status = status;
      save();
      events.send({ type: "ext.status.changed", pluginId: app.manifest.id, status });
    }
    return ok({ status });
  };

  const install = (found: MarketEntry, source: string | undefined): Reply => {
    const list = data().installed;
    const current = list.find((a) => a.manifest.id === found.id);
    if (current) {
      const updated = current.manifest.version !== found.version;
      current.manifest = { ...current.manifest, version: found.version, name: found.name };
      save();
      if (updated) events.send({ type: "ext.code.changed", pluginId: found.id, version: found.version });
      events.send({ type: "ext.installed", pluginId: found.id, version: found.version, source: source ?? "market" });
      return ok({ pluginId: found.id, version: found.version, updated });
    }
    list.push({
      manifest: manifest(found.id, found.name, found.version, { description: found.description }),
      status: "stopped",
      installedAt: Date.now(),
      mobileContentHash: null,
      dataDir: `apps-data/${found.id}`,
      rating: 0,
    });
    found.downloads += 1;
    save();
    events.send({ type: "ext.installed", pluginId: found.id, version: found.version, source: source ?? "market" });
    return ok({ pluginId: found.id, version: found.version, updated: false });
  };

  /** The entry a download of `stage` installs: that stage's, else (no stage) the release, else the newest. */
  const pick = (id: string, stage: string | undefined) => {
    const all = entriesOf(id);
    if (stage) return all.find((e) => e.stage === stage);
    return (
      all.find((e) => e.stage === "release") ??
      all.reduce<MarketEntry | undefined>(
        (best, e) => (!best || isNewer(best.version, e.version) ? e : best),
        undefined,
      )
    );
  };

  const search = (req: Request, semantic: boolean) => {
    const q = (req.query.get("q") ?? "").trim().toLowerCase();
    const stage = req.query.get("stage");
    if (semantic && !q) return ok({ results: [] });
    let found = data().market.filter(
      (e) =>
        visible(e) &&
        (!stage || e.stage === stage) &&
        (!q || [e.id, e.name, e.description, ...e.tags].some((field) => field.toLowerCase().includes(q))),
    );
    const sort = req.query.get("sort");
    if (!semantic && sort) {
      const compare = SORTS[sort];
      if (!compare) throw new HttpError(400, `未知排序 ${sort}`, "invalid_sort");
      found = [...found].sort(compare);
    }
    const results = found.map((e, i) => (semantic ? { ...view(e), _semantic_score: 1 - i / 10 } : view(e)));
    return ok({ results });
  };

  const shotsOf = (id: string) => {
    const e = entriesOf(checkedId(id))[0];
    if (!e) throw new HttpError(404, "应用不存在", "not_found");
    return e;
  };
  const shotUrl = (id: string, n: number) => `${marketUrl}/api/plugins/${encodeURIComponent(id)}/screenshots/${n}`;

  /** The tips the signed-in user's apps received, newest first, with the names the earnings page shows. */
  const myTips = (req: Request) => {
    guard(req);
    const user = userId();
    if (!user) throw new HttpError(401, "请先登录", "NEED_LOGIN");
    const nameOf = (id: string) => data().market.find((e) => e.id === id)?.name ?? id;
    return [...(data().received ?? seedExtensions().received ?? [])]
      .sort((a, b) => b.created_at.localeCompare(a.created_at))
      .map((tip) => ({ ...tip, app_name: nameOf(tip.plugin_id) }));
  };

  // The interface shows a failure's `error` as it is, so it carries the text; the codes that clients
  // act on (a stale local token, a missing sign-in) stay codes.
  const MACHINE_CODES = new Set(["local_auth_required", "NEED_LOGIN", "self_tip", "not_published"]);
  const route = (method: string, pattern: string, handler: (req: Request, params: Record<string, string>) => Reply) =>
    service.route(method, pattern, (req, params) => {
      try {
        return handler(req, params);
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        const shown = MACHINE_CODES.has(error.code) ? error.code : error.message;
        return { status: error.status, json: { ok: false, error: shown, code: error.code, message: error.message } };
      }
    });

  route("GET", "/ext/list", (req) => {
    guard(req);
    return { status: 200, json: data().installed.map(({ sourcePath: _s, ...app }) => app) };
  });
  route("GET", "/ext/:id/icon", (req, { id }) => {
    guard(req);
    const app = installedApp(id);
    if (!app.manifest.icon) throw new HttpError(404, "应用没有图标", "no_icon");
    return svg(64, 64, colorOf(app.manifest.id), app.manifest.name.slice(0, 1));
  });
  route("GET", "/ext/:id/source", (req, { id }) => {
    guard(req);
    const app = installedApp(id);
    const installDir = `apps/${app.manifest.id}`;
    return ok({ record: { sourcePath: app.sourcePath ?? null, installDir }, sourceExists: !!app.sourcePath });
  });
  route("GET", "/ext/:id", (req, { id }) => {
    guard(req);
    const { sourcePath: _s, ...app } = installedApp(id);
    return { status: 200, json: app };
  });
  route("POST", "/ext/:id/foreground", (req, { id }) => {
    guard(req);
    return setStatus(id, "foreground");
  });
  route("POST", "/ext/:id/background", (req, { id }) => {
    guard(req);
    return setStatus(id, "background");
  });
  route("POST", "/ext/:id/stop", (req, { id }) => {
    guard(req);
    return setStatus(id, "stopped", false);
  });
  route("POST", "/ext/:id/disable", (req, { id }) => {
    guard(req);
    return setStatus(id, "disabled", false);
  });
  route("POST", "/ext/:id/enable", (req, { id }) => {
    guard(req);
    const app = installedApp(id);
    return app.status === "disabled" ? setStatus(id, "stopped", false) : ok({ status: app.status });
  });
  route("DELETE", "/ext/:id", (req, { id }) => {
    guard(req);
    const app = installedApp(id);
    data().installed = data().installed.filter((a) => a !== app);
    save();
    events.send({ type: "ext.uninstalled", pluginId: app.manifest.id });
    return ok();
  });
  // The marketplace, relayed.
  route("GET", "/ext/market/whoami", (req) => {
    guard(req);
    const user = userId();
    return ok({
      data: { marketplaceUserId: user ? `mu-${user}` : null, actorIds: user ? [`mu-${user}`] : [], loggedIn: !!user },
    });
  });
  route("GET", "/ext/market/leaderboard", (req) => {
    guard(req);
    const items = data()
      .market.filter((e) => visible(e) && e.visibility === "public" && e.stage === "release")
      .sort(SORTS.downloads_desc)
      .map(view);
    return ok({ data: { items } });
  });
  route("GET", "/ext/market/published", (req) => {
    guard(req);
    return ok({
      data: {
        items: data()
          .market.filter((e) => e.owned && e.listed)
          .map(view),
      },
    });
  });
  route("GET", "/ext/market/assistant-apps", (req) => {
    guard(req);
    const items = ["weather-glance", "pomodoro-clock"].flatMap((id) => entriesOf(id).slice(0, 1).map(view));
    return ok({ version: 3, updated_at: iso(Date.UTC(2026, 11, 1)), items });
  });
  route("GET", "/ext/market/search", (req) => {
    guard(req);
    return search(req, false);
  });
  route("GET", "/ext/market/semantic", (req) => {
    guard(req);
    return search(req, true);
  });
  route("GET", "/ext/market/detail/:id", (req, { id }) => {
    guard(req);
    const found = pick(checkedId(id), undefined);
    if (!found) throw new HttpError(404, "应用不存在或已下架", "not_found");
    return ok({ data: view(found) });
  });
  route("GET", "/ext/market/download/:id", (req, { id }) => {
    guard(req);
    const stage = req.query.get("stage") ?? undefined;
    const found = pick(checkedId(id), stage);
    if (!found) throw new HttpError(404, stage ? `该应用没有 ${stage} 版本` : "应用不存在或已下架", "not_found");
    return install(found, "market");
  });
  route("POST", "/ext/market/install", (req) => {
    guard(req);
    const body = (req.body ?? {}) as { id?: unknown; localPath?: unknown; source?: unknown };
    const id = checkedId(text(body.id) ?? "");
    const source = text(body.source);
    const localPath = text(body.localPath);
    if (source === "local") {
      const app = installedApp(id);
      if (!localPath || localPath !== app.sourcePath) throw new HttpError(400, "本地源目录不存在", "source_missing");
      events.send({ type: "ext.code.changed", pluginId: id, version: app.manifest.version });
      return ok({ pluginId: id, version: app.manifest.version, updated: false });
    }
    const found = pick(id, undefined);
    if (!found) throw new HttpError(404, "应用不存在或已下架", "not_found");
    return install(found, source);
  });
  route("GET", "/ext/market/asset/:id/:kind/:n", (req, { id, kind, n }) => {
    guard(req);
    const found = data().market.find((e) => e.id === checkedId(id) && visible(e));
    if (!found || !/^\d+$/.test(n)) throw new HttpError(404, "资源不存在", "not_found");
    if (kind === "icon") {
      if (found.brokenIcon) return { status: 200, bytes: Buffer.from("not an image"), contentType: "image/png" };
      return svg(64, 64, colorOf(found.id), found.name.slice(0, 1));
    }
    if (kind !== "screenshots" || !found.screenshots.some((s) => s.n === Number(n)))
      throw new HttpError(404, "资源不存在", "not_found");
    return svg(640, 400, colorOf(`${found.id}-${n}`), `${found.name} ${Number(n) + 1}`);
  });
  route("GET", "/ext/market/my-tips/summary", (req) => {
    const counted = myTips(req).filter((t) => t.status !== "reversed");
    const apps = [...new Set(counted.map((t) => t.plugin_id))].map((id) => ({
      plugin_id: id,
      app_name: counted.find((t) => t.plugin_id === id)!.app_name,
      total_points: counted.filter((t) => t.plugin_id === id).reduce((s, t) => s + t.amount, 0),
    }));
    return ok({
      data: { total_points: counted.reduce((s, t) => s + t.amount, 0), total_count: counted.length, apps },
    });
  });
  route("GET", "/ext/market/my-tips", (req) => {
    const tips = myTips(req);
    const limit = Math.max(1, Math.min(100, Number(req.query.get("limit")) || 20));
    const start = Number(req.query.get("cursor") ?? 0) || 0;
    const items = tips.slice(start, start + limit);
    const next = start + limit < tips.length ? String(start + limit) : null;
    return ok({ data: { items, nextCursor: next } });
  });
  route("GET", "/ext/market/:id/ratings", (req, { id }) => {
    guard(req);
    const all = data().reviews[checkedId(id)] ?? [];
    const page = Math.max(1, Number(req.query.get("page")) || 1);
    const limit = Math.max(1, Number(req.query.get("limit")) || 20);
    return ok({ data: { total: all.length, items: all.slice((page - 1) * limit, page * limit) } });
  });
  route("POST", "/ext/market/:id/rate", (req, { id }) => {
    guard(req);
    const body = (req.body ?? {}) as { score?: unknown; comment?: unknown };
    const score = Number(body.score);
    if (!Number.isInteger(score) || score < 1 || score > 5)
      throw new HttpError(400, "评分需在 1 到 5 之间", "invalid_score");
    const list = (data().reviews[checkedId(id)] ??= []);
    list.unshift({ id: `r${Date.now()}`, score, comment: text(body.comment) ?? "", created_at: iso(Date.now()) });
    save();
    return ok();
  });
  route("POST", "/ext/market/:id/tip", (req, { id }) => {
    guard(req);
    const user = userId();
    if (!user) throw new HttpError(401, "请先登录", "NEED_LOGIN");
    const body = (req.body ?? {}) as { amount?: unknown; message?: unknown; client_tip_id?: unknown };
    const amount = Number(body.amount);
    if (!Number.isInteger(amount) || amount <= 0) throw new HttpError(400, "打赏积分需为正整数", "invalid_amount");
    if (amount > TIP_MAX)
      return { status: 400, json: { ok: false, error: "amount_limit", message: "超出单笔打赏上限", max: TIP_MAX } };
    const entry = entriesOf(checkedId(id))[0];
    if (!entry) throw new HttpError(404, "应用未发布", "not_published");
    if (entry.owned) throw new HttpError(400, "不能打赏自己的应用", "self_tip");
    const clientTipId = text(body.client_tip_id) ?? "";
    // A retry of a tip that went through answers the same tip, and spends nothing again.
    const repeated = clientTipId ? data().tips.find((t) => t.client_tip_id === clientTipId) : undefined;
    if (repeated) return ok({ data: { tip: repeated, balance_after: pointsLedger.balance(env, user) } });
    const dayStart = Date.now() - (Date.now() % DAY_MS);
    const today = data()
      .tips.filter((t) => Date.parse(t.created_at) >= dayStart)
      .reduce((s, t) => s + t.amount, 0);
    const remaining = Math.max(0, TIP_DAILY_LIMIT - today);
    if (amount > remaining)
      return { status: 400, json: { ok: false, error: "daily_limit", message: "超出今日打赏额度", remaining } };
    const balanceAfter = pointsLedger.spend(env, user, amount);
    if (balanceAfter === undefined)
      return {
        status: 402,
        json: {
          ok: false,
          error: "insufficient_points",
          message: "余额不足",
          balance: pointsLedger.balance(env, user),
        },
      };
    const tip: Tip = {
      id: `tip-${data().tips.length + 1}`,
      pluginId: entry.id,
      amount,
      client_tip_id: clientTipId,
      created_at: iso(Date.now()),
      ...(text(body.message) ? { message: text(body.message) } : {}),
    };
    data().tips.push(tip);
    save();
    return ok({ data: { tip, balance_after: balanceAfter, remaining: remaining - amount } });
  });
  route("GET", "/ext/market/:id/tip-summary", (req, { id }) => {
    guard(req);
    const tips = data().tips.filter((t) => t.pluginId === checkedId(id));
    return ok({
      data: { count: tips.length, total_points: tips.reduce((s, t) => s + t.amount, 0), tippers: tips.length },
    });
  });
  route("GET", "/ext/market/:id/screenshots", (req, { id }) => {
    guard(req);
    const found = shotsOf(id);
    return ok({ data: found.screenshots.map((s) => ({ id: s.id, url: shotUrl(found.id, s.n) })) });
  });
  route("POST", "/ext/market/:id/screenshots", (req, { id }) => {
    guard(req);
    const found = shotsOf(id);
    if (!found.owned) throw new HttpError(403, "只有开发者可以上传截图", "forbidden");
    if (!uploadedFile(req)) throw new HttpError(400, "缺少文件", "file_required");
    const n = Math.max(-1, ...found.screenshots.map((s) => s.n)) + 1;
    const shot = { id: `shot-${data().nextShot++}`, n };
    found.screenshots.push(shot);
    save();
    return ok({ data: { id: shot.id, url: shotUrl(found.id, n) } });
  });
  route("DELETE", "/ext/market/:id/screenshots/:shotId", (req, { id, shotId }) => {
    guard(req);
    const found = shotsOf(id);
    if (!found.owned) throw new HttpError(403, "只有开发者可以删除截图", "forbidden");
    const before = found.screenshots.length;
    found.screenshots = found.screenshots.filter((s) => s.id !== shotId);
    if (found.screenshots.length === before) throw new HttpError(404, "截图不存在", "not_found");
    save();
    return ok();
  });
  route("POST", "/ext/market/:id/icon", (req, { id }) => {
    guard(req);
    const found = shotsOf(id);
    if (!found.owned) throw new HttpError(403, "只有开发者可以更换图标", "forbidden");
    if (!uploadedFile(req)) throw new HttpError(400, "缺少文件", "file_required");
    found.brokenIcon = false;
    save();
    return ok({ data: { url: view(found).iconUrl } });
  });
  // The base service's command line; the interface uses "unpublish".
  route("POST", "/svc/app.vask.base/cli", (req) => {
    guard(req);
    const body = (req.body ?? {}) as { command?: unknown; args?: unknown; flags?: Record<string, unknown> };
    if (body.command !== "unpublish") return ok({ success: false, error: `unknown command ${String(body.command)}` });
    const id = Array.isArray(body.args) && typeof body.args[0] === "string" ? body.args[0] : "";
    const owned = data().market.filter((e) => e.id === id && e.owned && e.listed);
    if (owned.length === 0) return ok({ output: { data: { ok: false, error: "应用不存在或不属于你" } } });
    if (body.flags?.["confirm-cloud-cleanup"] !== true)
      return ok({ output: { data: { ok: false, error: "需要确认清理云端数据" } } });
    for (const e of owned) e.listed = false;
    save();
    return ok({ output: { data: { ok: true, message: "已下架" } } });
  });
  service.controlRoute("POST", "/__standin/extensions/reset", () => {
    reset();
    return ok();
  });

  function reset(): void {
    state.set(seedExtensions());
  }

  return { state, reset };
}
