import { language, t } from "../../i18n";
import { isRecord } from "../../shared/json";

// What an error marker of the transcript shows: which card, its title and body, and the delay
// before the automatic retry of an unavailable or rate-limited provider.

export type ErrorCardKind =
  "credits" | "providerQuota" | "providerAuth" | "providerUnavailable" | "rateLimited" | "generic";

export interface ErrorCard {
  kind: ErrorCardKind;
  title: string;
  body: string;
  /** The provider the error names, when it names one. */
  providerId?: string;
  retryable: boolean;
}

export const PLATFORM_PROVIDER = "rivivu";
export const RETRY_DELAYS_MS = [5_000, 15_000, 60_000] as const;

const str = (value: unknown): string => (typeof value === "string" ? value : "");

// The provider cards' texts are fixed in both languages rather than keyed.
const PROVIDER_TEXTS = {
  platformAuth: {
    zh: ["Vask AI 凭证失效", "登录已过期或被撤销，请重新连接 Vask AI 账号。"],
    en: ["Vask AI credentials expired", "The sign-in expired or was revoked; reconnect your Vask AI account."],
  },
  platformQuota: {
    zh: ["Vask AI 用量受限", "当前套餐的用量已达上限，请稍后再试或升级套餐。"],
    en: ["Vask AI usage limit", "Your plan's usage limit is reached; try again later or upgrade."],
  },
  externalAuth: {
    zh: ["第三方模型密钥失效", "服务商拒绝了这个密钥，请在设置中检查或更换。"],
    en: ["Third-party key rejected", "The provider rejected this key; check or replace it in the settings."],
  },
  externalQuota: {
    zh: ["第三方模型用量限制", "服务商限制了这个密钥的用量，请稍后再试或更换密钥。"],
    en: ["Third-party usage limit", "The provider limited this key's usage; try again later or use another key."],
  },
  genericCredits: { zh: ["模型请求失败", ""], en: ["Model request failed", ""] },
  genericAuth: { zh: ["模型认证失败", ""], en: ["Model authentication failed", ""] },
  genericQuota: { zh: ["模型用量受限", ""], en: ["Model usage limited", ""] },
} as const;

function fixed(key: keyof typeof PROVIDER_TEXTS, message: string): { title: string; body: string } {
  const [title, body] = PROVIDER_TEXTS[key][language() === "en" ? "en" : "zh"];
  return { title, body: body || message };
}

/** The provider an error names, wherever the engine put it. */
export function errorProvider(error: Record<string, unknown>): string {
  const tond = isRecord(error.tond) ? error.tond : {};
  return str(error.providerId) || str(error.provider) || str(tond.providerId);
}

/** The card of an error marker's error; `ofMessage` when the error belongs to a message. */
export function errorCard(error: Record<string, unknown>, ofMessage: boolean): ErrorCard {
  const type = str(error.tondErrorType) || str(error.code);
  const providerId = errorProvider(error);
  const message = str(error.message);
  const retryable = error.retryable !== false;
  const card = (kind: ErrorCardKind, texts: { title: string; body: string }): ErrorCard =>
    providerId ? { kind, ...texts, providerId, retryable } : { kind, ...texts, retryable };
  const platform = providerId === PLATFORM_PROVIDER;
  switch (str(error.tondErrorType) === "credits_required" ? "credits_required" : type) {
    case "credits_required":
      if (!providerId && ofMessage)
        return card("credits", { title: t("session.error.creditsTitle"), body: t("session.error.creditsBody") });
      if (!providerId) return card("credits", fixed("genericCredits", message));
      return card("providerQuota", fixed(platform ? "platformQuota" : "externalQuota", message));
    case "provider_quota":
      return card(
        "providerQuota",
        fixed(!providerId ? "genericQuota" : platform ? "platformQuota" : "externalQuota", message),
      );
    case "provider_auth":
      return card(
        "providerAuth",
        fixed(!providerId ? "genericAuth" : platform ? "platformAuth" : "externalAuth", message),
      );
    case "provider_unavailable":
      return card("providerUnavailable", {
        title: t("session.error.providerUnavailableTitle"),
        body: t("session.error.providerUnavailableBody"),
      });
    case "rate_limited":
      return card("rateLimited", {
        title: t("session.error.rateLimitedTitle"),
        body: t("session.error.rateLimitedBody"),
      });
    default:
      return card("generic", { title: t("session.error.title"), body: message });
  }
}

/** The wait before the automatic retry after the given number of counted failures (1 and up). */
export function retryDelayMs(failures: number): number {
  return RETRY_DELAYS_MS[Math.min(Math.max(failures, 1), RETRY_DELAYS_MS.length) - 1];
}
