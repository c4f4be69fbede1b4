import { beforeAll, describe, expect, it } from "vitest";
import { signInAtStandin, useDesktopInfo, useStandin } from "../../test-support/standin";
import * as ext from "./extensions";
import { searchApplications, searchMarket } from "./marketSearch";

// Every operation of the daemon client against the stand-in daemon, in an order that builds on the
// previous rows (the stand-in keeps its state across them): what it sends and what it makes of the
// answer, its failure value, and ids that must never reach a path.

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeAll(() => daemon.role.extensions.reset());

const sent = () => daemon.role.service.log.map((r) => `${r.method} ${r.path}`);
const rejection = (promise: Promise<unknown>) =>
  promise.then(
    () => "resolved",
    (error: Error) => error.message,
  );
const file = () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" });

interface Row {
  name: string;
  run: () => Promise<unknown>;
  expected: unknown;
  /** The requests it makes, in order; none for an id refused before sending. */
  requests?: string[];
  faults?: Parameters<typeof daemon.setFaults>[0];
}

const rows: Row[] = [
  {
    name: "listPlugins",
    run: async () => (await ext.listPlugins()).map((p) => [p.manifest.id, p.status]),
    expected: [
      ["Bridge_Probe.1", "background"],
      ["pomodoro-clock", "background"],
      ["plain-notes", "stopped"],
      ["weather-glance", "stopped"],
    ],
    requests: ["GET /ext/list"],
  },
  {
    name: "listPlugins degrades to [] on a failure",
    run: () => ext.listPlugins(),
    expected: [],
    faults: [{ path: "/ext/list", status: 503 }],
  },
  {
    name: "listPluginsOrThrow raises the status",
    run: () => rejection(ext.listPluginsOrThrow()),
    expected: "Failed to load plugins: HTTP 503",
    faults: [{ path: "/ext/list", status: 503 }],
  },
  {
    name: "isCloudAppManifest reads the probe's services",
    run: async () => (await ext.listPluginsOrThrow()).map((p) => ext.isCloudAppManifest(p.manifest)),
    expected: [true, false, false, false],
  },
  {
    name: "getPlugin takes the id as it is",
    run: async () => (await ext.getPlugin("Bridge_Probe.1"))?.manifest.name,
    expected: "桥接探针",
    requests: ["GET /ext/Bridge_Probe.1"],
  },
  { name: "getPlugin of an unknown app", run: () => ext.getPlugin("nope"), expected: null },
  { name: "getPlugin refuses a bad id unsent", run: () => ext.getPlugin("../list"), expected: null, requests: [] },
  {
    name: "showPluginInForeground",
    run: () => ext.showPluginInForeground("plain-notes"),
    expected: true,
    requests: ["POST /ext/plain-notes/foreground"],
  },
  {
    name: "showPluginInForeground raises the daemon's error",
    run: () => rejection(ext.showPluginInForeground("plain-notes")),
    expected: "没有权限",
    faults: [{ path: "/ext/plain-notes/foreground", status: 403, body: { ok: false, error: "没有权限" } }],
  },
  {
    name: "showPluginInForeground raises the default text without one",
    run: () => rejection(ext.showPluginInForeground("plain-notes")),
    expected: "应用无法打开，请检查当前账号的访问权限",
    faults: [{ path: "/ext/plain-notes/foreground", status: 200, body: { ok: false } }],
  },
  {
    name: "showPluginInForeground refuses a bad id unsent",
    run: () => rejection(ext.showPluginInForeground("a/b")),
    expected: "应用ID无效",
    requests: [],
  },
  {
    name: "hidePluginToBackground",
    run: () => ext.hidePluginToBackground("plain-notes"),
    expected: true,
    requests: ["POST /ext/plain-notes/background"],
  },
  { name: "stopPlugin", run: () => ext.stopPlugin("plain-notes"), expected: true },
  { name: "disablePlugin", run: () => ext.disablePlugin("plain-notes"), expected: true },
  {
    name: "showPluginInForeground of a disabled app",
    run: () => rejection(ext.showPluginInForeground("plain-notes")),
    expected: "应用已停用，请先启用",
  },
  { name: "enablePlugin", run: () => ext.enablePlugin("plain-notes"), expected: true },
  { name: "stopPlugin of an unknown app", run: () => ext.stopPlugin("nope"), expected: false },
  { name: "stopPlugin refuses a bad id unsent", run: () => ext.stopPlugin(".."), expected: false, requests: [] },
  {
    name: "getAppSourceInfo encodes the id",
    run: () => ext.getAppSourceInfo("plain-notes"),
    expected: { sourcePath: "/home/user/apps/plain-notes", installDir: "apps/plain-notes", sourceExists: true },
    requests: ["GET /ext/plain-notes/source"],
  },
  { name: "getAppSourceInfo of an unknown app", run: () => ext.getAppSourceInfo("nope"), expected: null },
  {
    name: "getAppSourceInfo raises other statuses",
    run: () => rejection(ext.getAppSourceInfo("plain-notes")),
    expected: "HTTP 500",
    faults: [{ path: "/ext/plain-notes/source", status: 500 }],
  },
  {
    name: "openExternalTarget",
    run: () => ext.openExternalTarget("system-browser", "https://example.com/"),
    expected: { ok: true },
    requests: ["POST /sysapp/open-external"],
  },
  {
    name: "openExternalTarget passes the daemon's refusal on",
    run: () => ext.openExternalTarget("default-app", ""),
    expected: { ok: false, error: "缺少打开目标" },
  },
  {
    name: "fetchMarketApp",
    run: async () => (await ext.fetchMarketApp("weather-glance")).version,
    expected: "1.1.0",
    requests: ["GET /ext/market/detail/weather-glance"],
  },
  {
    name: "fetchMarketApp raises the daemon's error",
    run: () => rejection(ext.fetchMarketApp("nope")),
    expected: "应用不存在或已下架",
  },
  {
    name: "fetchMarketApp refuses an answer about another app",
    run: () => rejection(ext.fetchMarketApp("weather-glance")),
    expected: "无法读取该应用详情",
    faults: [{ path: "/ext/market/detail/weather-glance", status: 200, body: { ok: true, data: { id: "x" } } }],
  },
  {
    name: "fetchWhoami signed out",
    run: () => ext.fetchWhoami(),
    expected: { marketplaceUserId: null, actorIds: [], loggedIn: false },
  },
  {
    name: "fetchWhoami on a failure",
    run: () => ext.fetchWhoami(),
    expected: null,
    faults: [{ path: "*", status: 502 }],
  },
  {
    name: "fetchLeaderboard",
    run: async () => (await ext.fetchLeaderboard()).map((e) => e.id),
    expected: ["pomodoro-clock", "weather-glance", "shared-board", "broken-icon"],
  },
  {
    name: "fetchPublishedApps",
    run: async () => (await ext.fetchPublishedApps()).map((e) => e.id),
    expected: ["my-ledger", "shared-board"],
  },
  {
    name: "fetchPublishedApps on a failure",
    run: () => ext.fetchPublishedApps(),
    expected: [],
    faults: [{ path: "*", reset: true }],
  },
  {
    name: "fetchPublishedAppsOrThrow",
    run: async () => (await ext.fetchPublishedAppsOrThrow()).map((e) => [e.id, typeof e.downloads]),
    expected: [
      ["my-ledger", "number"],
      ["shared-board", "number"],
    ],
  },
  {
    name: "fetchPublishedAppsOrThrow on a failure",
    run: () => rejection(ext.fetchPublishedAppsOrThrow()),
    expected: "Failed to load published apps: HTTP 502",
    faults: [{ path: "*", status: 502 }],
  },
  {
    name: "fetchAssistantApps",
    run: async () => {
      const apps = await ext.fetchAssistantApps();
      return [apps.version, apps.updated_at, apps.items.map((e) => e.id)];
    },
    expected: [3, "2026-12-01T00:00:00.000Z", ["weather-glance", "pomodoro-clock"]],
  },
  {
    name: "fetchAssistantApps without a list",
    run: () => ext.fetchAssistantApps(),
    expected: { version: 0, updated_at: "", items: [] },
    faults: [{ path: "/ext/market/assistant-apps", status: 200, body: { ok: true, version: 4, items: null } }],
  },
  {
    name: "submitAppReview",
    run: () => ext.submitAppReview("weather-glance", 4, "不错"),
    expected: { ok: true },
    requests: ["POST /ext/market/weather-glance/rate"],
  },
  {
    name: "submitAppReview refused",
    run: () => ext.submitAppReview("weather-glance", 9, ""),
    expected: { ok: false, error: "评分需在 1 到 5 之间", message: "评分需在 1 到 5 之间" },
  },
  {
    name: "fetchAppReviews pages",
    run: async () => {
      const page = await ext.fetchAppReviews("weather-glance", 1, 1);
      return [page.total, (page.items as Array<{ comment: string }>).map((r) => r.comment)];
    },
    expected: [2, ["不错"]],
    requests: ["GET /ext/market/weather-glance/ratings"],
  },
  {
    name: "fetchMyTips signed out",
    run: () => ext.fetchMyTips(null),
    expected: { kind: "needLogin" },
  },
  {
    name: "submitTip",
    run: async () => {
      await signIn();
      const result = await ext.submitTip("weather-glance", 20, "谢谢", "client-1");
      const balance = result.ok ? (result.data as { balance_after?: unknown }).balance_after : undefined;
      return [result.ok, balance, daemon.role.service.log.at(-1)?.body];
    },
    expected: [true, 12_780, { amount: 20, message: "谢谢", client_tip_id: "client-1" }],
  },
  {
    name: "submitTip over the limits carries them",
    run: async () => [
      await ext.submitTip("weather-glance", 10_001, undefined, "client-2"),
      await ext.submitTip("weather-glance", 4_990, undefined, "client-3"),
    ],
    expected: [
      { ok: false, status: 400, error: "amount_limit", message: "超出单笔打赏上限", max: 10_000, remaining: undefined },
      { ok: false, status: 400, error: "daily_limit", message: "超出今日打赏额度", max: undefined, remaining: 4_980 },
    ],
  },
  {
    name: "fetchTipSummary",
    run: () => ext.fetchTipSummary("weather-glance"),
    expected: { count: 1, total_points: 20, tippers: 1 },
  },
  {
    name: "fetchMyTips",
    run: async () => {
      const page = await ext.fetchMyTips(null, 2);
      return page.kind === "ok"
        ? [(page.items as Array<{ tip_id: string }>).map((t) => t.tip_id), page.nextCursor]
        : page;
    },
    expected: [["rt-3", "rt-2"], "2"],
  },
  {
    name: "fetchMyTips on a malformed answer",
    run: () => ext.fetchMyTips("5"),
    expected: { kind: "error" },
    faults: [{ path: "/ext/market/my-tips", status: 200, body: { ok: true, data: { items: "x" } } }],
  },
  {
    name: "fetchMyTipsSummary",
    run: () => ext.fetchMyTipsSummary(),
    expected: {
      kind: "ok",
      summary: {
        total_points: 42,
        total_count: 2,
        apps: [
          { plugin_id: "my-ledger", app_name: "我的账本", total_points: 12 },
          { plugin_id: "shared-board", app_name: "共享看板", total_points: 30 },
        ],
      },
    },
  },
  {
    name: "fetchScreenshots",
    run: async () => (await ext.fetchScreenshots("weather-glance")).length,
    expected: 2,
  },
  {
    name: "uploadScreenshot to an app of one's own",
    run: () => ext.uploadScreenshot("shared-board", file()),
    expected: { ok: true, url: "https://market.vask.invalid/api/plugins/shared-board/screenshots/0" },
  },
  {
    name: "uploadScreenshot to another's app",
    run: () => ext.uploadScreenshot("weather-glance", file()),
    expected: { ok: false, error: "只有开发者可以上传截图", message: "只有开发者可以上传截图" },
  },
  {
    name: "uploadAppIcon",
    run: () => ext.uploadAppIcon("shared-board", file()),
    expected: { ok: true, url: "https://market.vask.invalid/api/plugins/shared-board/icon" },
  },
  {
    name: "deleteScreenshot",
    run: async () => {
      const [shot] = (await ext.fetchScreenshots("shared-board")) as Array<{ id: string }>;
      return [await ext.deleteScreenshot("shared-board", shot.id), await ext.deleteScreenshot("shared-board", shot.id)];
    },
    expected: [{ ok: true }, { ok: false }],
  },
  {
    name: "searchMarket with stage and sort",
    run: async () => (await searchMarket("", { stage: "release", sort: "downloads_desc" })).map((e) => e.id),
    expected: ["pomodoro-clock", "weather-glance", "shared-board", "broken-icon", "my-ledger"],
  },
  {
    name: "searchApplications finds through the semantic search",
    run: async () => (await searchApplications("天气")).map((e) => [e.id, e._semantic_score]),
    expected: [["weather-glance", 1]],
    requests: ["GET /ext/market/semantic"],
  },
  {
    name: "installFromMarket of a stage updates the app",
    run: async () => {
      const result = await ext.installFromMarket("weather-glance", undefined, "release");
      return [result.ok, (await ext.getPlugin("weather-glance"))?.manifest.version];
    },
    expected: [true, "1.1.0"],
    requests: ["GET /ext/market/download/weather-glance", "GET /ext/weather-glance"],
  },
  {
    name: "installFromMarket without a stage installs a new app",
    run: async () => (await ext.installFromMarket("sketch-lab")).ok,
    expected: true,
    requests: ["POST /ext/market/install"],
  },
  {
    name: "installFromMarket reinstalls from the local source",
    run: () => ext.installFromMarket("plain-notes", "/home/user/apps/plain-notes", undefined, "local"),
    expected: expect.objectContaining({ ok: true, pluginId: "plain-notes" }),
  },
  {
    name: "installFromMarket: an OK answer without ok",
    run: () => ext.installFromMarket("sketch-lab"),
    expected: { ok: false, error: "安装失败" },
    faults: [{ path: "/ext/market/install", status: 200, body: "<html>" }],
  },
  {
    name: "installFromMarket: a failed answer without a text",
    run: () => ext.installFromMarket("sketch-lab", undefined, "beta"),
    expected: { ok: false, error: "HTTP 502" },
    faults: [{ path: "*", status: 502, body: {} }],
  },
  {
    name: "installFromMarket of a stage that does not exist",
    run: () => ext.installFromMarket("weather-glance", undefined, "dev"),
    expected: { ok: false, error: "该应用没有 dev 版本" },
  },
  {
    name: "uninstallPlugin",
    run: async () => [await ext.uninstallPlugin("sketch-lab"), await ext.getPlugin("sketch-lab")],
    expected: [true, null],
    requests: ["DELETE /ext/sketch-lab", "GET /ext/sketch-lab"],
  },
  {
    name: "unpublishPlugin",
    run: async () => [await ext.unpublishPlugin("shared-board"), daemon.role.service.log.at(-1)?.body],
    expected: [
      { ok: true, message: "已下架" },
      {
        command: "unpublish",
        args: ["shared-board"],
        flags: { "reason-code": "owner_requested", "confirm-cloud-cleanup": true },
      },
    ],
  },
  {
    name: "unpublishPlugin of an app not one's own",
    run: () => ext.unpublishPlugin("weather-glance"),
    expected: { ok: false, error: "应用不存在或不属于你" },
  },
  {
    name: "unpublishPlugin on a failed answer",
    run: () => ext.unpublishPlugin("my-ledger"),
    expected: { ok: false, error: "HTTP 500" },
    faults: [{ path: "/svc/app.vask.base/cli", status: 500 }],
  },
  {
    name: "unpublishPlugin on an answer without output",
    run: () => ext.unpublishPlugin("my-ledger"),
    expected: { ok: false, error: "已关闭" },
    faults: [{ path: "/svc/app.vask.base/cli", status: 200, body: { success: false, error: "已关闭" } }],
  },
];

async function signIn(): Promise<void> {
  await signInAtStandin(daemon.url);
  daemon.role.service.log.length = 0;
}

describe("the daemon client against the stand-in", () => {
  it.each(rows)("$name", async (row) => {
    daemon.setFaults(row.faults ?? []);
    expect(await row.run()).toEqual(row.expected);
    if (row.requests) expect(sent()).toEqual(row.requests);
  });
});
