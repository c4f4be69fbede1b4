import { t, type TextKey } from "../../i18n";
import type { MarketEntry } from "../../services/daemon/extTypes";

// How a card and the detail page say numbers, dates, people and standing.

const trimmedFixed = (n: number) => n.toFixed(1).replace(/\.0$/, "");

/** Downloads and counts: 999, 1.5k, 1万, 2.5万. */
export function formatCount(value: unknown): string {
  const n = typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
  if (n < 1000) return String(Math.round(n));
  if (n < 10000) return `${trimmedFixed(n / 1000)}k`;
  return `${trimmedFixed(n / 10000)}万`;
}

const SERVICE_DATE = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/;

/**
 * A date from the marketplace. The service writes "year-month-day hours:minutes[:seconds]" in UTC
 * without saying so; anything else is read as the platform reads it.
 */
export function parseServiceDate(text: unknown): Date | undefined {
  if (typeof text !== "string" || !text.trim()) return undefined;
  const m = SERVICE_DATE.exec(text.trim());
  const date = m ? new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0)) : new Date(text);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A tip's time in local time as "year-month-day hours:minutes"; unreadable texts stay as they are. */
export function formatEarningsTime(text: unknown): string {
  if (typeof text !== "string" || !text.trim()) return "—";
  const date = parseServiceDate(text);
  if (!date) return text;
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** A review's date, shown as a local date. */
export function formatReviewDate(text: unknown): string {
  const date = parseServiceDate(text);
  return date ? date.toLocaleDateString() : typeof text === "string" ? text : "";
}

/** Who wrote a review, without showing a whole account id. */
export function reviewUserLabel(userId: unknown): string {
  if (typeof userId !== "string" && typeof userId !== "number") return "匿名用户";
  const id = String(userId);
  if (!id) return "匿名用户";
  return id.length > 10 ? `用户 ${id.slice(0, 6)}…` : `用户 ${id}`;
}

/** Five stars for a rating: the rounded rating lit, the rest hollow. */
export function ratingStars(rating: unknown): string {
  const n = typeof rating === "number" && Number.isFinite(rating) ? Math.min(5, Math.max(0, Math.round(rating))) : 0;
  return "★".repeat(n) + "☆".repeat(5 - n);
}

/** How many of a search result's three relevance bars are lit. */
export function relevanceBars(score: unknown): 0 | 1 | 2 | 3 {
  if (typeof score !== "number" || !(score > 0)) return 0;
  if (score >= 0.7) return 3;
  if (score >= 0.4) return 2;
  return 1;
}

function authorName(author: unknown): string | undefined {
  if (typeof author === "string") return author || undefined;
  if (author && typeof author === "object" && typeof (author as { name?: unknown }).name === "string")
    return (author as { name: string }).name || undefined;
  return undefined;
}

export function developerName(entry: MarketEntry): string {
  return entry.developer_name || entry.developerName || authorName(entry.author) || "未知开发者";
}

/** The text key of a published card's stage badge. */
export function stageBadgeKey(stage: unknown): TextKey {
  if (stage === "release") return "apps.status.stable";
  if (stage === "beta" || stage === "dev") return "apps.status.beta";
  return "apps.status.review";
}

export const hasMobileUi = (entry: MarketEntry) => Array.isArray(entry.tags) && entry.tags.includes("mobile");

/** The letter an icon shows until its image has loaded. */
export const iconLetter = (name: unknown) =>
  typeof name === "string" && name.trim() ? [...name.trim()][0].toUpperCase() : "?";

/** How long ago a service date was, against the page's clock: "just now", minutes, hours, days. */
export function relativeTime(text: unknown, now: number): string {
  const date = parseServiceDate(text);
  if (!date) return typeof text === "string" ? text : "";
  const minutes = Math.floor((now - date.getTime()) / 60_000);
  if (minutes < 1) return t("apps.time.justNow");
  if (minutes < 60) return t("apps.time.minutes", { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t("apps.time.hours", { count: hours });
  return t("apps.time.days", { count: Math.floor(hours / 24) });
}
