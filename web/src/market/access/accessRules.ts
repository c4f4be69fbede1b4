import type { AccessAnswer, AccessGrant, AccessRecord } from "../../services/daemon/appAccess";

// How the access panel and the lock badge read the daemon's access record and its refusals.

const ERROR_TEXTS: Record<string, string> = {
  APP_OWNER_REQUIRED: "只有应用作者可以管理访问权限",
  NEED_LOGIN: "请先登录后再管理访问权限",
  APP_NOT_PUBLISHED: "应用发布后才能管理访问权限",
  PHONE_NOT_REGISTERED: "该手机号尚未注册 Vask",
};

/** A refused request's text: the service's message, else what its code means, else the code. */
export function accessErrorText(
  failure: { error?: string; message?: string },
  fallback = "访问权限请求失败，请重试",
): string {
  const code = failure.error;
  const text = failure.message || (code && Object.hasOwn(ERROR_TEXTS, code) ? ERROR_TEXTS[code] : code) || fallback;
  return text.replace(/^Error: /, "");
}

/** The record when the answer holds a whole one. */
export function accessRecordOf(data: unknown): AccessRecord | undefined {
  if (!data || typeof data !== "object") return undefined;
  const { visibility, grants } = data as Record<string, unknown>;
  if ((visibility !== "public" && visibility !== "private") || !Array.isArray(grants)) return undefined;
  return { visibility, grants: grants as AccessGrant[] };
}

/** A successful answer: a 2xx status that does not say otherwise. */
export const accessAnswerOk = (answer: AccessAnswer) =>
  answer.status >= 200 && answer.status < 300 && answer.ok !== false;

export const grantName = (grant: AccessGrant) => grant.display_name || "Vask 用户";

const SUMMARY_NAMES = 5;

export type AccessSummaryState = { state: "ready"; grants: AccessGrant[] } | { state: "error" } | undefined;

/** The lock badge's title of a private app. */
export function accessSummaryText(app: { owned: boolean; unpublished: boolean }, cached: AccessSummaryState): string {
  if (app.unpublished) return "私有应用 · 未发布，仅本机可用";
  if (!app.owned) return "私有应用：仅作者与授权用户可使用";
  if (!cached) return "私有应用 · 正在查询可访问名单…";
  if (cached.state === "error") return "私有应用 · 名单查询失败，可在右键菜单「应用权限管理」重试";
  if (!cached.grants.length) return "私有应用 · 仅我自己可访问";
  const names = cached.grants
    .slice(0, SUMMARY_NAMES)
    .map((g) =>
      g.display_name ? (g.phone_hint ? `${g.display_name}（${g.phone_hint}）` : g.display_name) : (g.phone_hint ?? ""),
    )
    .join("、");
  const more = cached.grants.length > SUMMARY_NAMES ? ` 等 ${cached.grants.length + 1} 人` : "";
  return `私有应用 · 可访问：我、${names}${more}`;
}
