import type { Language } from "../../i18n";
import type { SessionSummary } from "./sessionsListState";

// What a session row shows beside its title: the state dot and the hover lines with full and
// relative times.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const two = (n: number) => String(n).padStart(2, "0");

const WORDS = {
  zh: { now: "刚刚", minutes: "分钟前", hours: "小时前", yesterday: "昨天", days: "天前" },
  en: { now: "just now", minutes: "m ago", hours: "h ago", yesterday: "Yesterday", days: "d ago" },
};

/** How long ago `at` was, in whole units; a month or more reads as the date. */
export function relativeTime(at: number, now: number, language: Language): string {
  const words = WORDS[language];
  const ago = now - at;
  if (ago < MINUTE) return words.now;
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)} ${words.minutes}`;
  if (ago < DAY) return `${Math.floor(ago / HOUR)} ${words.hours}`;
  const days = Math.floor(ago / DAY);
  const date = new Date(at);
  if (days === 1) return `${words.yesterday} ${two(date.getHours())}:${two(date.getMinutes())}`;
  if (days < 30) return `${days} ${words.days}`;
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

const known = (at: number) => Number.isFinite(at) && at > 0;

export function fullTime(at: number, language: Language): string {
  if (!known(at)) return "—";
  return new Intl.DateTimeFormat(language === "zh" ? "zh-CN" : "en-US", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hourCycle: "h23",
  }).format(new Date(at));
}

/** The row's three hover lines. */
export function rowTooltip(session: SessionSummary, now: number, language: Language): string {
  const created = language === "zh" ? "创建时间" : "Created";
  const active = language === "zh" ? "最近活动" : "Last activity";
  let last = `${active}: ${fullTime(session.updatedAt, language)}`;
  if (known(session.updatedAt) && session.updatedAt < now)
    last += ` (${relativeTime(session.updatedAt, now, language)})`;
  return [session.title, `${created}: ${fullTime(session.createdAt, language)}`, last].join("\n");
}

export type SessionDot = "ask" | "error" | "busy" | "unread" | "read";

export function sessionDot(session: SessionSummary, openRequests: number, readAt: number | undefined): SessionDot {
  if (openRequests > 0) return "ask";
  const reason = session.lastTerminal?.reason;
  if (session.status !== "busy" && reason === "error") return "error";
  if (session.status === "busy") return "busy";
  if (reason === "completed" && session.updatedAt > (readAt ?? 0)) return "unread";
  return "read";
}

/** The group's more-row: how many are hidden, or the word that folds it back. */
export function moreRowText(hidden: number, expanded: boolean, language: Language): string {
  if (expanded) return language === "zh" ? "收起" : "Collapse";
  return language === "zh" ? `更多（还有 ${hidden} 条）` : `More (${hidden} left)`;
}
