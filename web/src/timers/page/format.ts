import { language, t, type KeyRest, type TextKey, textOf } from "../../i18n";
import type { Timer, TimerRun } from "./types";

// The timers page's texts built from numbers and times. Relative times are short and count in whole
// units rounded to the nearest, so a timer 90 minutes ahead reads "2 hours", as people say it.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const WEEK = 7 * 24 * HOUR;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Local month-day and hours:minutes, two digits each. */
export function monthDayTime(ms: number): string {
  const at = new Date(ms);
  return `${pad2(at.getMonth() + 1)}-${pad2(at.getDate())} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

/** When a timer fires next, seen from `now`. */
export function nextFireText(nextFireAt: number, now: number): string {
  const ahead = nextFireAt - now;
  if (ahead <= 0) return t("timer.card.dueNow");
  const minutes = Math.round(ahead / MINUTE);
  if (minutes < 60) return language() === "zh" ? `${minutes} 分钟后` : `in ${minutes}m`;
  const hours = Math.round(ahead / HOUR);
  if (hours < 48) return language() === "zh" ? `${hours} 小时后` : `in ${hours}h`;
  return monthDayTime(nextFireAt);
}

/** How long ago a run fired, by the same units as the next fire time. */
export function firedAgoText(firedAt: number, now: number): string {
  const ago = Math.max(0, now - firedAt);
  const minutes = Math.round(ago / MINUTE);
  if (minutes < 1) return language() === "zh" ? "刚刚" : "just now";
  if (minutes < 60) return language() === "zh" ? `${minutes} 分钟前` : `${minutes}m ago`;
  const hours = Math.round(ago / HOUR);
  if (hours < 48) return language() === "zh" ? `${hours} 小时前` : `${hours}h ago`;
  return monthDayTime(firedAt);
}

/** From fired to finished: "<m>m<ss>s" from a minute on, else "<s>s"; nothing while unfinished. */
export function runDurationText(run: Pick<TimerRun, "firedAt" | "finishedAt">): string | undefined {
  if (typeof run.finishedAt !== "number") return undefined;
  const seconds = Math.max(0, Math.round((run.finishedAt - run.firedAt) / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m${pad2(seconds % 60)}s`;
}

/** Thousands with "k": one decimal below 10,000, none from there. */
export function tokenCountText(tokens: number): string {
  if (tokens < 1000) return String(tokens);
  if (tokens < 10_000) return `${(Math.floor(tokens / 100) / 10).toFixed(1)}k`;
  return `${Math.floor(tokens / 1000)}k`;
}

/** Input and output tokens of a run, when it carries usage. */
export function runTokens(run: TimerRun): number | undefined {
  if (!run.usage) return undefined;
  return (run.usage.inputTokens ?? 0) + (run.usage.outputTokens ?? 0);
}

/** Tokens of the runs fired in the last 7 days that carry usage; undefined when there are none. */
export function weekTokens(runs: readonly TimerRun[], now: number): number | undefined {
  let total: number | undefined;
  for (const run of runs) {
    const tokens = runTokens(run);
    if (tokens === undefined || run.firedAt < now - WEEK) continue;
    total = (total ?? 0) + tokens;
  }
  return total;
}

/** Oldest first by fired time, then by slot id. */
export function runsOldestFirst(runs: readonly TimerRun[]): TimerRun[] {
  return [...runs].sort((a, b) => a.firedAt - b.firedAt || (a.slotId < b.slotId ? -1 : a.slotId > b.slotId ? 1 : 0));
}

export type Dot = "green" | "red" | "grey";

export function runDot(status: string): Dot {
  if (status === "running" || status === "pending" || status === "completed") return "green";
  if (status === "error" || status === "aborted") return "red";
  return "grey";
}

export const failed = (status: string | undefined) => status === "error" || status === "aborted";

/** Why the last run failed: the newest failed or aborted run's error, else its status. */
export function lastFailureReason(runs: readonly TimerRun[], lastStatus: string): string {
  const newest = runsOldestFirst(runs)
    .reverse()
    .find((run) => failed(run.status));
  if (!newest) return lastStatus;
  return newest.error || newest.status;
}

/** The run's one-line account: fired when, how, how long and how many tokens. */
export function runLineText(run: TimerRun, now: number): string {
  const parts = [firedAgoText(run.firedAt, now), t(`timer.run.source.${runSourceKey(run)}`)];
  const duration = runDurationText(run);
  if (duration) parts.push(duration);
  const tokens = runTokens(run);
  if (tokens !== undefined) parts.push(`≈${tokenCountText(tokens)} tokens`);
  return parts.join(" · ");
}

function runSourceKey(run: TimerRun): KeyRest<TextKey, "timer.run.source."> {
  if (run.status === "skipped") return "skipped";
  return run.source === "catchup" || run.source === "manual" ? run.source : "auto";
}

export const runHeadline = (run: TimerRun) => run.summary || run.error || "—";

const ZH_LEVELS: Record<string, string> = {
  off: "关",
  minimal: "极简",
  low: "低",
  medium: "中",
  high: "高",
  xhigh: "超高",
  max: "最大",
};

/** A thinking level's label: Chinese names in Chinese, the value itself otherwise and when unknown. */
export function levelLabel(level: string): string {
  return (language() === "zh" && ZH_LEVELS[level]) || level;
}

/** The schedule as the page shows it: weekday names, and the loops left of a counted countdown. */
export function pageScheduleText(timer: Pick<Timer, "schedule" | "loopRemaining">): string {
  const schedule = timer.schedule;
  if (schedule.kind === "interval") return t(`timer.card.freq.${schedule.every}`);
  if (schedule.kind === "calendar") {
    if (schedule.unit === "week")
      return t("timer.card.freq.week", {
        weekday: textOf(`timer.form.weekday.${schedule.weekday}`),
        time: schedule.time,
      });
    return t("timer.card.freq.month", { day: schedule.monthday, time: schedule.time });
  }
  const duration = Math.round(schedule.durationMs / MINUTE);
  if (schedule.loop.mode === "once") return t("timer.card.freq.countdownOnce", { duration });
  if (schedule.loop.times === null) return t("timer.card.freq.countdownForever", { duration });
  const text = t("timer.card.freq.countdownLoop", { duration, times: schedule.loop.times });
  if (typeof timer.loopRemaining !== "number") return text;
  return `${text} · ${t("timer.card.loopRemaining", { count: timer.loopRemaining })}`;
}
