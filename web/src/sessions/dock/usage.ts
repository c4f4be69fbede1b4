import { t } from "../../i18n";

// The figures of the usage ring and its popover.

/** The context share in percent (at most 100), or null when the limit is unknown. */
export function contextPercent(used: unknown, limit: unknown): number | null {
  if (typeof limit !== "number" || !Number.isFinite(limit) || limit <= 0) return null;
  const value = typeof used === "number" && Number.isFinite(used) ? Math.max(0, used) : 0;
  return Math.min(100, Math.round((value / limit) * 100));
}

/** From this share on the ring is drawn in the warning colour. */
export const WARNING_PERCENT = 70;
export const WARNING_COLOUR = "#e8a13c";

export const groupedThousands = (n: number): string => Math.round(n).toLocaleString("en-US");

export const formatCost = (cost: number): string => `$${cost.toFixed(cost >= 1 ? 2 : 3)}`;

const contextCount = (n: number): string => (n >= 1_000 ? `${(n / 1_000).toFixed(1)}k` : String(Math.round(n)));

export function contextLine(used: number, limit: number): string {
  return `${contextCount(used)} / ${contextCount(limit)}（${contextPercent(used, limit) ?? 0}%）`;
}

/** Output speed in hundreds of tokens per minute; "~" marks a live estimate, "—" an unknown one. */
export function formatSpeed(speed: { tokensPerMinute: number | null; live: boolean }): string {
  if (speed.tokensPerMinute === null || !Number.isFinite(speed.tokensPerMinute)) return "—";
  return `${speed.live ? "~" : ""}${(speed.tokensPerMinute / 100).toFixed(1)}`;
}

/** What the speed figure is: one with running subagents counted in, a live estimate, or the turn's average. */
export function speedTip(speed: { tokensPerMinute: number | null; live: boolean; withSubagents?: boolean }) {
  if (speed.withSubagents) return t("session.speed.tipSub");
  if (speed.tokensPerMinute === null || !Number.isFinite(speed.tokensPerMinute)) return undefined;
  return speed.live ? t("session.speed.tipLive") : t("session.speed.tipExact");
}
