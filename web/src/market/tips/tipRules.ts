import type { TextKey } from "../../i18n";
import type { TipResult } from "../../services/daemon/extensions";

// What the tip dialog accepts, and what it says when the wallet refuses.

export const TIP_PRESETS = [10, 50, 100, 500] as const;
export const TIP_DEFAULT = 50;
export const TIP_MAX = 10000;
export const TIP_MESSAGE_MAX = 100;

export type TipAmount = { ok: true; amount: number } | { ok: false; reason: "invalid" | "tooLarge" };

/**
 * The typed amount: digits only, as a whole number of points. Exponents, signs and decimals are
 * refused rather than read, and a number too long to hold exactly counts as not a number.
 */
export function parseTipAmount(text: string): TipAmount {
  const digits = text.trim();
  if (!/^\d+$/.test(digits)) return { ok: false, reason: "invalid" };
  const amount = Number(digits);
  if (!Number.isSafeInteger(amount) || amount < 1) return { ok: false, reason: "invalid" };
  if (amount > TIP_MAX) return { ok: false, reason: "tooLarge" };
  return { ok: true, amount };
}

/** The message as sent: trimmed, and left out when nothing remains. */
export function tipMessage(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed || undefined;
}

export const tipMessageFits = (text: string) => text.trim().length <= TIP_MESSAGE_MAX;

export const groupedPoints = (n: number) => n.toLocaleString("en-US");

export interface TipFailure {
  key: TextKey;
  params?: Record<string, string>;
  /** An error line inside the dialog, else an error toast. */
  inline: boolean;
  /** The error line offers the way to top up. */
  recharge?: boolean;
  close?: boolean;
  /** The wallet voided the tip: the next attempt is a new tip, not a retry of this one. */
  renewTipId?: boolean;
}

type Failure = Extract<TipResult, { ok: false }>;

/** The first row that matches wins, so a status is read before an error code. */
export function tipFailure(failure: Failure, amount: number, balance: number | undefined): TipFailure {
  const { status, error } = failure;
  if (status === 402 || error === "insufficient_points")
    return balance === undefined
      ? { key: "apps.tip.errorInsufficientUnknown", inline: true, recharge: true }
      : {
          key: "apps.tip.errorInsufficient",
          params: { shortage: groupedPoints(Math.max(0, amount - balance)) },
          inline: true,
          recharge: true,
        };
  if (error === "amount_limit")
    return { key: "apps.tip.errorAmountLimit", params: { max: groupedPoints(failure.max ?? TIP_MAX) }, inline: true };
  if (error === "daily_limit")
    return {
      key: "apps.tip.errorDailyLimit",
      params: { remaining: groupedPoints(failure.remaining ?? 0) },
      inline: false,
    };
  if (error === "self_tip") return { key: "apps.tip.selfTip", inline: false, close: true };
  if (error === "not_published" || error === "tip_unsupported")
    return { key: "apps.tip.errorUnsupported", inline: false, close: true };
  if (status === 409 || error === "tip_voided") return { key: "apps.tip.errorVoided", inline: false, renewTipId: true };
  if (status === 429 || error === "rate_limited") return { key: "apps.tip.errorRateLimited", inline: false };
  if (status === 502 || error === "wallet_unavailable") return { key: "apps.tip.errorWallet", inline: false };
  if (status === 401 || error === "NEED_LOGIN") return { key: "apps.tip.errorNeedLogin", inline: false };
  return { key: "apps.tip.errorGeneric", inline: false };
}
