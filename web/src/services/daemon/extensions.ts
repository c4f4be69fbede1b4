import { isRecord } from "../../shared/json";
import { extFetch, isValidAppId, readJson } from "./extRoutes";
import type { InstalledPlugin, MarketEntry } from "./extTypes";

// The daemon's operations on installed mini-apps and on the marketplace, which the interface only
// ever reaches through the daemon. Read operations degrade to empty values; lifecycle operations
// report false or raise a text the caller can show; installs and unpublishing carry their error text.

const UNINSTALL_TIMEOUT_MS = 30_000;
const INSTALL_TIMEOUT_MS = 120_000;
const UNPUBLISH_TIMEOUT_MS = 30_000;
const CLOUD_SERVICE = "cloud.vask.supabase";

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const num = (value: unknown, fallback = 0): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));
/** Some answers carry their fields in `data`, some at the top. */
const payloadOf = (body: Record<string, unknown>): Record<string, unknown> => (isRecord(body.data) ? body.data : body);

async function jsonRecord(response: Response): Promise<Record<string, unknown>> {
  const body = await readJson(response);
  return isRecord(body) ? body : {};
}

export async function listPlugins(): Promise<InstalledPlugin[]> {
  try {
    const response = await extFetch("listPlugins");
    if (!response.ok) return [];
    const body = await readJson(response);
    return Array.isArray(body) ? (body as InstalledPlugin[]) : [];
  } catch {
    return [];
  }
}

export async function listPluginsOrThrow(): Promise<InstalledPlugin[]> {
  const response = await extFetch("listPlugins");
  if (!response.ok) throw new Error(`Failed to load plugins: HTTP ${response.status}`);
  return (await response.json()) as InstalledPlugin[];
}

export async function getPlugin(id: string): Promise<InstalledPlugin | null> {
  if (!isValidAppId(id)) return null;
  try {
    const response = await extFetch("getPlugin", { params: { id } });
    return response.ok ? ((await readJson(response)) as InstalledPlugin) : null;
  } catch {
    return null;
  }
}

/** Brings an app to the front; raises the daemon's reason when it will not. */
export async function showPluginInForeground(id: string): Promise<true> {
  const response = await extFetch("showPluginInForeground", { params: { id } });
  const body = await jsonRecord(response);
  if (!response.ok || body.ok !== true) throw new Error(text(body.error) || "应用无法打开，请检查当前账号的访问权限");
  return true;
}

type LifecycleRoute = "hidePluginToBackground" | "stopPlugin" | "disablePlugin" | "enablePlugin" | "uninstallPlugin";

async function lifecycle(name: LifecycleRoute, id: string, timeoutMs?: number): Promise<boolean> {
  if (!isValidAppId(id)) return false;
  try {
    const response = await extFetch(name, { params: { id }, timeoutMs });
    return (await jsonRecord(response)).ok === true;
  } catch {
    return false;
  }
}

export const hidePluginToBackground = (id: string) => lifecycle("hidePluginToBackground", id);
export const stopPlugin = (id: string) => lifecycle("stopPlugin", id);
export const disablePlugin = (id: string) => lifecycle("disablePlugin", id);
export const enablePlugin = (id: string) => lifecycle("enablePlugin", id);
export const uninstallPlugin = (id: string) => lifecycle("uninstallPlugin", id, UNINSTALL_TIMEOUT_MS);

export interface AppSourceInfo {
  sourcePath: string | null;
  installDir: string | null;
  sourceExists: boolean;
}

export async function getAppSourceInfo(id: string): Promise<AppSourceInfo | null> {
  const response = await extFetch("getAppSourceInfo", { params: { id } });
  if (response.status === 404) return null;
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = await jsonRecord(response);
  if (body.ok !== true) return null;
  const record = isRecord(body.record) ? body.record : {};
  return {
    sourcePath: text(record.sourcePath) ?? null,
    installDir: text(record.installDir) ?? null,
    sourceExists: body.sourceExists === true,
  };
}

export type OpenExternalAction = "default-app" | "system-browser";

export async function openExternalTarget(
  action: OpenExternalAction,
  target: string,
): Promise<{ ok: true } | { ok: false; error: string }> {
  try {
    const response = await extFetch("openExternalTarget", { body: { action, target } });
    const body = await jsonRecord(response);
    if (response.ok && body.ok !== false) return { ok: true };
    return { ok: false, error: text(body.error) || `HTTP ${response.status}` };
  } catch (error) {
    return { ok: false, error: messageOf(error) };
  }
}

/** Whether the app keeps data in the cloud: the cloud service among its services, or cloud enabled. */
export function isCloudAppManifest(manifest: unknown): boolean {
  if (!isRecord(manifest)) return false;
  if (isRecord(manifest.cloud) && manifest.cloud.enabled === true) return true;
  const services = Array.isArray(manifest.services) ? manifest.services : [manifest.services];
  return services.some((s) => (isRecord(s) ? s.service : s) === CLOUD_SERVICE);
}

export async function fetchMarketApp(id: string): Promise<MarketEntry> {
  const response = await extFetch("fetchMarketApp", { params: { id } });
  const body = await jsonRecord(response);
  if (response.ok && body.ok === true && isRecord(body.data) && body.data.id === id) return body.data as MarketEntry;
  throw new Error(text(body.error) || "无法读取该应用详情");
}

export interface Whoami {
  marketplaceUserId: string | null;
  actorIds: string[];
  loggedIn: boolean;
}

export async function fetchWhoami(): Promise<Whoami | null> {
  try {
    const response = await extFetch("fetchWhoami");
    if (!response.ok) return null;
    const data = payloadOf(await jsonRecord(response));
    return {
      marketplaceUserId: text(data.marketplaceUserId) ?? null,
      actorIds: Array.isArray(data.actorIds) ? data.actorIds.filter((a): a is string => typeof a === "string") : [],
      loggedIn: data.loggedIn === true,
    };
  } catch {
    return null;
  }
}

async function itemsOf(name: "fetchLeaderboard" | "fetchPublishedApps"): Promise<MarketEntry[]> {
  try {
    const response = await extFetch(name);
    const body = await jsonRecord(response);
    const items = isRecord(body.data) ? body.data.items : undefined;
    return Array.isArray(items) ? (items as MarketEntry[]) : [];
  } catch {
    return [];
  }
}

export const fetchLeaderboard = () => itemsOf("fetchLeaderboard");
export const fetchPublishedApps = () => itemsOf("fetchPublishedApps");

/** The user's published apps (with their download counts); a failed or unreadable answer raises. */
export async function fetchPublishedAppsOrThrow(signal?: AbortSignal): Promise<MarketEntry[]> {
  const response = await extFetch("fetchPublishedApps", { signal });
  const body = await jsonRecord(response);
  const items = isRecord(body.data) ? body.data.items : undefined;
  if (!response.ok || body.ok === false || !Array.isArray(items))
    throw new Error(`Failed to load published apps: HTTP ${response.status}`);
  return items as MarketEntry[];
}

export interface AssistantApps {
  version: number;
  updated_at: string;
  items: MarketEntry[];
}

export async function fetchAssistantApps(): Promise<AssistantApps> {
  const none: AssistantApps = { version: 0, updated_at: "", items: [] };
  try {
    const response = await extFetch("fetchAssistantApps");
    const body = await jsonRecord(response);
    const data = payloadOf(body);
    if (!response.ok || body.ok === false || !Array.isArray(data.items)) return none;
    return { version: num(data.version), updated_at: text(data.updated_at) ?? "", items: data.items as MarketEntry[] };
  } catch {
    return none;
  }
}

export async function fetchAppReviews(id: string, page = 1, limit = 20): Promise<{ total: number; items: unknown[] }> {
  try {
    const response = await extFetch("fetchAppReviews", { params: { id }, query: { page, limit } });
    const data = (await jsonRecord(response)).data;
    if (!response.ok || !isRecord(data)) return { total: 0, items: [] };
    return { total: num(data.total), items: Array.isArray(data.items) ? data.items : [] };
  } catch {
    return { total: 0, items: [] };
  }
}

export type ReviewResult = { ok: true } | { ok: false; error?: string; message?: string };

export async function submitAppReview(id: string, score: number, comment: string): Promise<ReviewResult> {
  try {
    const response = await extFetch("submitAppReview", { params: { id }, body: { score, comment } });
    const body = await jsonRecord(response);
    if (response.ok && body.ok !== false) return { ok: true };
    return { ok: false, error: text(body.error), message: text(body.message) };
  } catch (error) {
    return { ok: false, message: messageOf(error) };
  }
}

export type TipResult =
  | { ok: true; status: number; data: unknown }
  | { ok: false; status?: number; error?: string; message?: string; max?: number; remaining?: number };

export async function submitTip(
  id: string,
  amount: number,
  message: string | undefined,
  clientTipId: string,
): Promise<TipResult> {
  try {
    const payload: Record<string, unknown> = { amount };
    if (message) payload.message = message;
    payload.client_tip_id = clientTipId;
    const response = await extFetch("submitTip", { params: { id }, body: payload });
    const body = await jsonRecord(response);
    if (response.ok && body.ok !== false) return { ok: true, status: response.status, data: body.data };
    const data = isRecord(body.data) ? body.data : {};
    const limit = (key: string) =>
      typeof body[key] === "number"
        ? (body[key] as number)
        : typeof data[key] === "number"
          ? (data[key] as number)
          : undefined;
    return {
      ok: false,
      status: response.status,
      error: text(body.error),
      message: text(body.message),
      max: limit("max"),
      remaining: limit("remaining"),
    };
  } catch (error) {
    return { ok: false, message: messageOf(error) };
  }
}

export interface TipSummary {
  count: number;
  total_points: number;
  tippers: number;
}

export async function fetchTipSummary(id: string): Promise<TipSummary> {
  try {
    const response = await extFetch("fetchTipSummary", { params: { id } });
    const data = response.ok ? payloadOf(await jsonRecord(response)) : {};
    return { count: num(data.count), total_points: num(data.total_points), tippers: num(data.tippers) };
  } catch {
    return { count: 0, total_points: 0, tippers: 0 };
  }
}

export type MyTipsPage =
  { kind: "needLogin" } | { kind: "error" } | { kind: "ok"; items: unknown[]; nextCursor: string | null };

export type MyTipsSummary =
  | { kind: "needLogin" }
  | { kind: "error" }
  | { kind: "ok"; summary: { total_points: number; total_count: number; apps: unknown[] } };

/** The signed-in user's own answer: a missing sign-in, a failure, or the data object. */
async function myTipsAnswer(response: Response): Promise<"needLogin" | "error" | Record<string, unknown>> {
  const body = await jsonRecord(response);
  if (response.status === 401 || body.error === "NEED_LOGIN") return "needLogin";
  if (!response.ok || body.ok === false || !isRecord(body.data)) return "error";
  return body.data;
}

export async function fetchMyTips(cursor?: string | null, limit = 20): Promise<MyTipsPage> {
  try {
    const data = await myTipsAnswer(await extFetch("fetchMyTips", { query: { limit, cursor: cursor ?? undefined } }));
    if (typeof data === "string") return { kind: data };
    if (!Array.isArray(data.items)) return { kind: "error" };
    const next = text(data.nextCursor) ?? text(data.next_cursor);
    return { kind: "ok", items: data.items, nextCursor: next ? next : null };
  } catch {
    return { kind: "error" };
  }
}

export async function fetchMyTipsSummary(): Promise<MyTipsSummary> {
  try {
    const data = await myTipsAnswer(await extFetch("fetchMyTipsSummary"));
    if (typeof data === "string") return { kind: data };
    const apps = Array.isArray(data.apps) ? data.apps : [];
    return {
      kind: "ok",
      summary: { total_points: num(data.total_points), total_count: num(data.total_count), apps },
    };
  } catch {
    return { kind: "error" };
  }
}

export async function fetchScreenshots(id: string, signal?: AbortSignal): Promise<unknown[]> {
  try {
    const response = await extFetch("fetchScreenshots", { params: { id }, signal });
    const data = (await jsonRecord(response)).data;
    return response.ok && Array.isArray(data) ? data : [];
  } catch {
    return [];
  }
}

export type UploadResult = { ok: true; url: string | undefined } | { ok: false; error?: string; message?: string };

async function upload(name: "uploadScreenshot" | "uploadAppIcon", id: string, file: Blob): Promise<UploadResult> {
  try {
    const form = new FormData();
    form.append("file", file);
    const response = await extFetch(name, { params: { id }, body: form });
    const body = await jsonRecord(response);
    if (response.ok && body.ok !== false)
      return { ok: true, url: isRecord(body.data) ? text(body.data.url) : undefined };
    return { ok: false, error: text(body.error), message: text(body.message) };
  } catch (error) {
    return { ok: false, message: messageOf(error) };
  }
}

export const uploadScreenshot = (id: string, file: Blob) => upload("uploadScreenshot", id, file);
export const uploadAppIcon = (id: string, file: Blob) => upload("uploadAppIcon", id, file);

export async function deleteScreenshot(id: string, shotId: string): Promise<{ ok: boolean }> {
  try {
    const response = await extFetch("deleteScreenshot", { params: { id, shotId } });
    return { ok: response.ok && (await jsonRecord(response)).ok !== false };
  } catch {
    return { ok: false };
  }
}

export type InstallResult = ({ ok: true } | { ok: false; error: string }) & Record<string, unknown>;

/**
 * Installs or updates an app from the marketplace: a given stage downloads that stage's build,
 * otherwise the daemon installs its choice (or, with the source "local", reinstalls from localPath).
 */
export async function installFromMarket(
  id: string,
  localPath?: string,
  stage?: string,
  source?: string,
): Promise<InstallResult> {
  try {
    const response = stage
      ? await extFetch("downloadFromMarket", {
          params: { id },
          query: { stage },
          timeoutMs: INSTALL_TIMEOUT_MS,
        })
      : await extFetch("installFromMarket", {
          body: { id, ...(localPath ? { localPath } : {}), ...(source ? { source } : {}) },
          timeoutMs: INSTALL_TIMEOUT_MS,
        });
    const body = await jsonRecord(response);
    if (response.ok && body.ok === true) return body as InstallResult;
    if (response.ok) return { ok: false, error: text(body.error) || "安装失败" };
    return { ok: false, error: text(body.error) || `HTTP ${response.status}` };
  } catch (error) {
    return { ok: false, error: messageOf(error) };
  }
}

export interface UnpublishResult {
  ok: boolean;
  message?: string;
  error?: string;
}

/** Takes the user's app off the marketplace and clears its cloud data, through the base service. */
export async function unpublishPlugin(id: string): Promise<UnpublishResult> {
  const response = await extFetch("baseServiceCli", {
    body: {
      command: "unpublish",
      args: [id],
      flags: { "reason-code": "owner_requested", "confirm-cloud-cleanup": true },
    },
    timeoutMs: UNPUBLISH_TIMEOUT_MS,
  });
  if (!response.ok) return { ok: false, error: `HTTP ${response.status}` };
  const body = await jsonRecord(response);
  const output = isRecord(body.output) ? body.output : undefined;
  if (output && isRecord(output.data)) {
    const data = output.data;
    const result: UnpublishResult = { ok: data.ok === true };
    if (data.message !== undefined) result.message = text(data.message);
    if (data.error !== undefined) result.error = text(data.error);
    return result;
  }
  const result: UnpublishResult = { ok: body.success === true };
  if (body.error !== undefined) result.error = text(body.error);
  return result;
}
