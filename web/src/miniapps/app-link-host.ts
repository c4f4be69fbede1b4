import { daemonFetch } from "../services/daemon/client";
import { showPluginInForeground } from "../services/daemon/extensions";
import { daemonUrl } from "../native/runtime";
import { isValidAppId } from "../shared/appId";
import { parseAppLink } from "./appLink";

// The host side of app links, loaded on first use: the relay that answers an app frame's link
// requests, and the calls the launcher uses to find and focus apps with pending links.

export type RelayAnswer = { result: unknown } | { error: string };

const INVALID_LINK = "无效的应用链接";

async function call(path: string, body?: unknown): Promise<RelayAnswer> {
  let response: Response;
  try {
    response = await daemonFetch(daemonUrl(path), {
      method: body === undefined ? "GET" : "POST",
      headers: body === undefined ? undefined : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch {
    return { error: "应用链接请求失败" };
  }
  let answer: unknown = null;
  try {
    answer = JSON.parse(await response.text());
  } catch {
    answer = null;
  }
  const record = answer && typeof answer === "object" ? (answer as { ok?: unknown; error?: unknown }) : null;
  const error = typeof record?.error === "string" && record.error ? record.error : undefined;
  if (response.status === 404 && !error) return { error: "app_link_unavailable" };
  if (!response.ok || !record || record.ok === false) return { error: error ?? "应用链接请求失败" };
  return { result: answer };
}

export function relayAppLinkOperation(
  appId: string,
  operation: string,
  params: Record<string, unknown>,
): Promise<RelayAnswer> {
  if (!isValidAppId(appId)) return Promise.resolve({ error: "invalid_app_id" });
  switch (operation) {
    case "pending":
      return call(`/sysapp/app-links/pending?appId=${encodeURIComponent(appId)}`);
    case "claim":
      if (typeof params.id !== "string") break;
      return call("/sysapp/app-links/claim", { appId, id: params.id });
    case "open": {
      if (typeof params.href !== "string") break;
      const link = parseAppLink(params.href);
      if (!link) return Promise.resolve({ error: INVALID_LINK });
      return call("/sysapp/app-links/open", { href: link.href });
    }
  }
  return Promise.resolve({ error: "unknown_app_link_operation" });
}

export async function pendingDesktopLinkApps(): Promise<string[]> {
  const answer = await call("/sysapp/app-links/pending-apps");
  if (!("result" in answer)) return [];
  const ids = (answer.result as { appIds?: unknown }).appIds;
  return Array.isArray(ids) ? ids.filter(isValidAppId) : [];
}

const focusing = new Map<string, Promise<void>>();

/** Brings an app with a pending link to the front; one request per app at a time. */
export function focusDesktopLinkApp(appId: string): Promise<void> {
  const running = focusing.get(appId);
  if (running) return running;
  const attempt = (async () => {
    if (!isValidAppId(appId)) throw new Error("无法打开应用");
    try {
      await showPluginInForeground(appId);
    } catch {
      throw new Error("无法打开应用");
    }
    window.dispatchEvent(new CustomEvent("vask:ext.focus", { detail: { pluginId: appId } }));
  })().finally(() => focusing.delete(appId));
  focusing.set(appId, attempt);
  return attempt;
}

export async function requestDesktopAppLink(href: string): Promise<unknown> {
  const link = parseAppLink(href);
  if (!link) throw new Error(INVALID_LINK);
  const answer = await call("/sysapp/app-links/open", { href: link.href });
  if ("error" in answer) throw new Error(answer.error);
  return answer.result;
}
