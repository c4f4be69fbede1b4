import { accountApiBaseUrl } from "../../native/runtime";
import { accessTokenStore } from "../../auth/pageAccessToken";
import { AuthRequestError } from "./errors";
import { clearDesktopSession } from "../../auth/desktopSession";
import { gatewayRequest } from "./gateway";

// The cloud access token is issued by the daemon for the signed-in desktop session. It is cached per
// access token and per app: a token minted for one app is never handed to another app or the host.

export const SESSION_EXPIRED_RELOAD_MIN_INTERVAL_MS = 300_000;
export const SESSION_EXPIRED_RELOAD_AT_KEY = "vask:auth:session-expired-reload-at";
const CACHE_LIFETIME_MS = 300_000;
const DEFAULT_COOLDOWN_MS = 60_000;
const MAX_COOLDOWN_MS = 600_000;
const RELOAD_DELAY_MS = 50;

export interface CloudAccessInfo {
  accessToken: string;
  userId?: string;
  userName?: string;
}

export class CloudAccessTokenError extends Error {
  status: number;
  code: string;
  retryAfter?: number;

  constructor(message: string, status: number, code: string, retryAfter?: number) {
    super(message);
    this.name = "CloudAccessTokenError";
    this.status = status;
    this.code = code;
    this.retryAfter = retryAfter;
  }
}

const cache = new Map<string, { at: number; info: CloudAccessInfo }>();
const fetching = new Map<string, Promise<CloudAccessInfo>>();
const cooldownUntil = new Map<string, number>();
// Fetches started before a clear must not refill the cache afterwards.
let epoch = 0;
let reloadPending = false;

export function clearCloudAccessTokenCache(): void {
  epoch += 1;
  cache.clear();
  fetching.clear();
  cooldownUntil.clear();
}

function cacheKey(appId: string | undefined): string {
  return JSON.stringify([accessTokenStore.get() ?? "", appId ?? ""]);
}

/** True when a reload for an expired session happened (or is dated) less than `interval` away. */
export function sessionExpiredReloadThrottled(
  lastReloadAt: number | null | undefined,
  now: number,
  interval = SESSION_EXPIRED_RELOAD_MIN_INTERVAL_MS,
): boolean {
  return typeof lastReloadAt === "number" && Number.isFinite(lastReloadAt) && Math.abs(now - lastReloadAt) < interval;
}

function readReloadAt(): number | null {
  try {
    const text = window.localStorage.getItem(SESSION_EXPIRED_RELOAD_AT_KEY);
    const value = text === null ? null : (JSON.parse(text) as unknown);
    return typeof value === "number" ? value : null;
  } catch {
    return null;
  }
}

/** The daemon lost the desktop session: sign out here and reload, at most once per interval. */
function sessionExpired(): void {
  clearDesktopSession();
  const now = Date.now();
  if (reloadPending || sessionExpiredReloadThrottled(readReloadAt(), now)) return;
  reloadPending = true;
  try {
    window.localStorage.setItem(SESSION_EXPIRED_RELOAD_AT_KEY, JSON.stringify(now));
  } catch {
    // Without storage the pending flag still limits this page to one reload.
  }
  setTimeout(() => window.location.reload(), RELOAD_DELAY_MS);
}

function firstText(...values: unknown[]): string | undefined {
  for (const value of values) if (typeof value === "string" && value.trim()) return value;
  return undefined;
}

/** The signed-in user's profile read with a given cloud token (no cookies). */
export async function fetchProfileWithToken(token: string): Promise<unknown> {
  const response = await fetch(`${accountApiBaseUrl()}/api/v1/user/profile`, {
    method: "GET",
    credentials: "omit",
    headers: { Authorization: `Bearer ${token}` },
  });
  if (!response.ok) {
    throw new AuthRequestError({
      status: response.status,
      message: `Auth request failed: ${response.status}`,
      targetKind: "cloud",
    });
  }
  return response.json();
}

async function fetchCloudToken(key: string, appId: string | undefined, startedIn: number): Promise<CloudAccessInfo> {
  const headers: Record<string, string> = {};
  if (appId) {
    headers["X-Vask-App-Id"] = appId;
    headers["X-Tond-App-Id"] = appId;
  }
  let answer: Record<string, unknown>;
  try {
    const raw = await gatewayRequest<unknown>("/auth/cloud-provider-token", { method: "POST", headers });
    answer = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  } catch (error) {
    if (error instanceof AuthRequestError) {
      if (error.status === 429 && startedIn === epoch) {
        const ms =
          error.retryAfter && error.retryAfter > 0
            ? Math.min(error.retryAfter * 1000, MAX_COOLDOWN_MS)
            : DEFAULT_COOLDOWN_MS;
        cooldownUntil.set(key, Date.now() + ms);
      }
      if (error.status === 401) sessionExpired();
      throw error;
    }
    const message = error instanceof Error && error.message ? error.message : "获取云端 access_token 失败";
    throw new CloudAccessTokenError(message, 502, "cloud_token_failed");
  }
  const accessToken = typeof answer.access_token === "string" ? answer.access_token : "";
  if (!accessToken) {
    throw new CloudAccessTokenError(
      "daemon 返回的 cloud-provider-token 响应缺少 access_token",
      502,
      "missing_cloud_token",
    );
  }
  if (startedIn === epoch) cooldownUntil.delete(key);
  const info: CloudAccessInfo = { accessToken };
  if (typeof answer.user_id === "string" || typeof answer.user_id === "number") info.userId = String(answer.user_id);
  const name = firstText(answer.user_name, answer.userName, answer.username, answer.nickname);
  if (name) info.userName = name;
  if (startedIn === epoch) cache.set(key, { at: Date.now(), info });
  if (info.userName) return info;

  // Stored before the name is known: callers arriving meanwhile get the token without waiting.
  try {
    const profile = (await fetchProfileWithToken(accessToken)) as { nickname?: unknown } | null;
    const nickname = firstText(profile?.nickname);
    if (nickname) {
      const named = { ...info, userName: nickname };
      const entry = cache.get(key);
      if (entry && entry.info === info) cache.set(key, { at: entry.at, info: named });
      return named;
    }
  } catch {
    // The name is a nicety; the token is what the caller needs.
  }
  return info;
}

export function getCloudAccessToken(appId?: string): Promise<CloudAccessInfo> {
  const key = cacheKey(appId);
  const hit = cache.get(key);
  if (hit && Date.now() - hit.at < CACHE_LIFETIME_MS) return Promise.resolve(hit.info);
  const pending = fetching.get(key);
  if (pending) return pending;
  const until = cooldownUntil.get(key);
  if (until !== undefined) {
    const remaining = until - Date.now();
    if (remaining > 0) {
      const seconds = Math.max(1, Math.ceil(remaining / 1000));
      return Promise.reject(
        new CloudAccessTokenError(
          `云端凭据处于限流冷却中，约 ${seconds} 秒后重试`,
          429,
          "rate_limited_cooldown",
          seconds,
        ),
      );
    }
    cooldownUntil.delete(key);
  }
  const startedIn = epoch;
  const promise = fetchCloudToken(key, appId, startedIn);
  fetching.set(key, promise);
  const settle = () => {
    if (fetching.get(key) === promise) fetching.delete(key);
  };
  promise.then(settle, settle);
  return promise;
}
