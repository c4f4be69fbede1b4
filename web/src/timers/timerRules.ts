import { t } from "../i18n";
import type { Timer, TimerRunStatus, TimerSchedule } from "../services/daemon/timers";

// The rules a timer is judged by: when it is due, which firing it is, how long a failing timer
// waits, what a finished session's outcome was, and how a schedule reads.

export const POLL_MS = 30_000;
export const LEASE_MS = 15_000;
export const LEASE_RENEW_MS = 5_000;
export const CATCHUP_GRACE_MS = 30_000;
export const MAX_RUNNING = 2;
export const CLOCK_JUMP_MS = 60_000;
export const BACKOFF_BASE_MS = 300_000;
export const BACKOFF_CAP_MS = 4 * 3_600_000;
export const FAILURES_TO_DISABLE = 5;
export const SESSION_CARDS_KEPT = 50;
export const UNSENT_REPORTS_KEPT = 20;
export const SUMMARY_MAX = 500;

export const isDue = (timer: Timer, now: number): boolean => timer.enabled && timer.nextFireAt <= now;

/** Past due by more than the grace: it fell due while nobody was there to run it. */
export const isOverdue = (timer: Timer, now: number): boolean =>
  timer.enabled && timer.nextFireAt < now - CATCHUP_GRACE_MS;

/** The firing a timer's current `nextFireAt` names. */
export const slotIdFor = (timer: Pick<Timer, "id" | "nextFireAt">): string => `${timer.id}:${timer.nextFireAt}`;

/** How long the timer waits after its `failures`-th failure in a row. */
export const backoffMs = (failures: number): number =>
  Math.min(BACKOFF_CAP_MS, BACKOFF_BASE_MS * 2 ** (Math.max(1, failures) - 1));

/** At most `max` UTF-16 units, never ending on the first half of a surrogate pair. */
export function cutText(text: string, max = SUMMARY_MAX): string {
  if (text.length <= max) return text;
  const end = /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max;
  return text.slice(0, end);
}

interface MessageLike {
  role?: unknown;
  finishReason?: unknown;
  parts?: unknown;
}

const assistants = (messages: readonly MessageLike[], last: number): MessageLike[] =>
  messages
    .slice(-last)
    .filter((m) => m.role === "assistant")
    .reverse();

/** A finished session's outcome: what its newest assistant message among the last 5 ended with. */
export function statusFromMessages(messages: readonly MessageLike[]): TimerRunStatus {
  const reason = assistants(messages, 5)[0]?.finishReason;
  return reason === "error" ? "error" : reason === "aborted" ? "aborted" : "completed";
}

/** The text of the newest assistant message among the last 10, trimmed and cut. */
export function summaryFromMessages(messages: readonly MessageLike[]): string {
  const newest = assistants(messages, 10)[0];
  const parts = Array.isArray(newest?.parts) ? (newest.parts as Array<Record<string, unknown>>) : [];
  const text = parts
    .filter((p) => (p.kind ?? p.type) === "text" && typeof p.text === "string")
    .map((p) => p.text as string)
    .join("")
    .trim();
  return cutText(text);
}

/** How a schedule reads on a card, the catch-up dialog and a session created by the timer. */
export function scheduleKindLabel(schedule: TimerSchedule): string {
  switch (schedule.kind) {
    case "interval":
      return t(`timer.card.freq.${schedule.every}`);
    case "calendar":
      return schedule.unit === "week"
        ? t("timer.card.freq.week", { weekday: schedule.weekday, time: schedule.time })
        : t("timer.card.freq.month", { day: schedule.monthday, time: schedule.time });
    case "countdown": {
      const duration = Math.round(schedule.durationMs / 60_000);
      if (schedule.loop.mode === "once") return t("timer.card.freq.countdownOnce", { duration });
      if (schedule.loop.times === null) return t("timer.card.freq.countdownForever", { duration });
      return t("timer.card.freq.countdownLoop", { duration, times: schedule.loop.times });
    }
  }
}
