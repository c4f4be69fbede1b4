import { daemonFetch } from "../services/daemon/client";
import { daemonUrl } from "../native/runtime";
import { debugLog } from "./logger";

// The desktop session token lives in web storage, in a page variable for when web storage refuses
// (privacy settings, a reset data folder), and in a backup the daemon keeps. The backup requests carry
// only the local token: they must work before any access token exists.

export const DESKTOP_SESSION_KEY = "vask:desktop-session";
const BACKUP_PATH = "/auth/desktop-session";

type StorageOperation = "读取" | "写入" | "清除";

let pageSession: string | null = null;
let warned = false;
const changeListeners = new Set<(token: string | null) => void>();

function warnStorage(operation: StorageOperation): void {
  if (warned) return;
  warned = true;
  console.warn(
    "[auth] 登录态存储不可用（" +
      operation +
      " localStorage 失败，疑似 Tracking Prevention/隐私设置），已降级 daemon 备份",
  );
}

function storage(): Storage | undefined {
  return typeof window === "undefined" ? undefined : window.localStorage;
}

function readStored(): string | null {
  try {
    const value = storage()?.getItem(DESKTOP_SESSION_KEY);
    return value ? value : null;
  } catch {
    warnStorage("读取");
    return null;
  }
}

function backup(method: "PUT" | "DELETE", token?: string): void {
  const init: RequestInit = { method, credentials: "omit" };
  if (token !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify({ sessionToken: token });
  }
  // The backup is a second copy; losing it only costs a sign-in after web storage is lost too.
  void daemonFetch(daemonUrl(BACKUP_PATH), init).catch(() => undefined);
}

function notifyChange(token: string | null): void {
  for (const listener of [...changeListeners]) {
    try {
      listener(token);
    } catch (error) {
      console.error("[auth] session listener failed", error);
    }
  }
}

/** Called whenever the desktop session token is replaced or cleared (the cloud transport fences on it). */
export function onDesktopSessionChange(listener: (token: string | null) => void): () => void {
  changeListeners.add(listener);
  return () => void changeListeners.delete(listener);
}

export function getDesktopSessionToken(): string | null {
  return readStored() ?? pageSession;
}

export function initDesktopSession(token: string): void {
  if (!token) return;
  const changed = token !== pageSession;
  pageSession = token;
  try {
    storage()?.setItem(DESKTOP_SESSION_KEY, token);
  } catch {
    warnStorage("写入");
  }
  backup("PUT", token);
  if (changed) notifyChange(token);
}

export function clearDesktopSession(): void {
  pageSession = null;
  try {
    storage()?.removeItem(DESKTOP_SESSION_KEY);
  } catch {
    warnStorage("清除");
  }
  backup("DELETE");
  notifyChange(null);
}

/** True when a session token is held afterwards (from web storage, the page or the daemon's backup). */
export async function restoreDesktopSession(): Promise<boolean> {
  const stored = getDesktopSessionToken();
  if (stored) {
    backup("PUT", stored);
    return true;
  }
  try {
    const response = await daemonFetch(daemonUrl(BACKUP_PATH), { method: "GET", credentials: "omit" });
    if (!response.ok) return false;
    const body = (await response.json()) as { sessionToken?: unknown } | null;
    const token = body && typeof body.sessionToken === "string" ? body.sessionToken.trim() : "";
    if (!token) return false;
    initDesktopSession(token);
    debugLog(
      "[auth] localStorage 登录态缺失，已从 daemon 备份恢复（疑似 Tracking Prevention/origin 变化/数据目录重置）",
    );
    return true;
  } catch {
    return false;
  }
}

export interface DesktopAuthHandover {
  sessionToken: string;
  accessToken: string | null;
  expiresIn: number;
}

const SESSION_KEYS = ["vask_session", "tond_session"];
const HANDOVER_KEYS = ["vask_session", "tond_session", "access_token", "expires_in", "user_id"];

function positiveInteger(value: string | null): number {
  return value !== null && /^\d+$/.test(value.trim()) && Number(value) > 0 ? Number(value) : 0;
}

/**
 * Takes a session handed over in the address by a login page. Tokens never stay in the address: the
 * token keys leave the query and the fragment is dropped, without a new history entry.
 */
export function consumeDesktopAuthFromLocation(): DesktopAuthHandover | undefined {
  const { pathname, search, hash } = window.location;
  const fragment = new URLSearchParams(hash.replace(/^#/, ""));
  const query = new URLSearchParams(search);
  const pick = (name: string) => fragment.get(name) || query.get(name) || null;
  const sessionToken = SESSION_KEYS.map(pick).find((v) => !!v) ?? null;
  const accessToken = pick("access_token");
  const expiresIn = positiveInteger(pick("expires_in"));
  if (sessionToken === null && accessToken === null) return undefined;

  for (const name of HANDOVER_KEYS) query.delete(name);
  const rest = query.toString();
  window.history.replaceState(window.history.state, "", pathname + (rest ? `?${rest}` : ""));
  if (!sessionToken) return undefined;

  initDesktopSession(sessionToken);
  return { sessionToken, accessToken, expiresIn };
}
