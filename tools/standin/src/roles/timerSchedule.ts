// When a timer is next due, as the daemon computes it. Calendar schedules are in the machine's
// local time; a month day past the month's end falls on its last day.

export type TimerSchedule =
  | { kind: "interval"; every: "1h" | "12h" | "24h" }
  | { kind: "calendar"; unit: "week"; weekday: number; time: string }
  | { kind: "calendar"; unit: "month"; monthday: number; time: string }
  | { kind: "countdown"; durationMs: number; loop: { mode: "once" } | { mode: "repeat"; times: number | null } };

const HOUR = 3_600_000;
const EVERY: Record<string, number> = { "1h": HOUR, "12h": 12 * HOUR, "24h": 24 * HOUR };
const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;

/** Why a schedule is refused, or null when it is one the daemon runs. */
export function scheduleProblem(value: unknown): string | null {
  if (!value || typeof value !== "object") return "schedule must be an object";
  const s = value as Record<string, unknown>;
  if (s.kind === "interval")
    return typeof s.every === "string" && s.every in EVERY ? null : "every must be 1h, 12h or 24h";
  if (s.kind === "calendar") {
    if (typeof s.time !== "string" || !TIME.test(s.time)) return "time must be HH:MM";
    if (s.unit === "week") return isWhole(s.weekday, 1, 7) ? null : "weekday must be 1-7";
    if (s.unit === "month") return isWhole(s.monthday, 1, 31) ? null : "monthday must be 1-31";
    return "unit must be week or month";
  }
  if (s.kind === "countdown") {
    const ms = s.durationMs;
    if (typeof ms !== "number" || ms < 5 * 60_000 || ms % 60_000 !== 0)
      return "durationMs must be whole minutes, at least 5";
    const loop = s.loop as Record<string, unknown> | undefined;
    if (loop?.mode === "once") return null;
    if (loop?.mode === "repeat") return loop.times === null || isWhole(loop.times, 1, 999) ? null : "loop times 1-999";
    return "loop must be once or repeat";
  }
  return "kind must be interval, calendar or countdown";
}

function isWhole(value: unknown, min: number, max: number): boolean {
  return Number.isInteger(value) && (value as number) >= min && (value as number) <= max;
}

function atLocalTime(date: Date, time: string): Date {
  const [hours, minutes] = time.split(":").map(Number);
  const at = new Date(date);
  at.setHours(hours, minutes, 0, 0);
  return at;
}

function monthOccurrence(year: number, month: number, monthday: number, time: string): Date {
  const last = new Date(year, month + 1, 0).getDate();
  return atLocalTime(new Date(year, month, Math.min(monthday, last)), time);
}

/**
 * The first scheduled time strictly after `after`. An interval keeps its grid from `anchor` (the
 * slot that just fired, or the creation time); a countdown counts from `after` itself.
 */
export function nextScheduled(schedule: TimerSchedule, after: number, anchor: number): number {
  switch (schedule.kind) {
    case "interval": {
      const every = EVERY[schedule.every];
      return anchor + (Math.floor(Math.max(0, after - anchor) / every) + 1) * every;
    }
    case "countdown":
      return after + schedule.durationMs;
    case "calendar": {
      if (schedule.unit === "week") {
        const day = atLocalTime(new Date(after), schedule.time);
        // getDay: 0 = Sunday; the schedule's weekday: 1 = Monday … 7 = Sunday.
        day.setDate(day.getDate() + (((schedule.weekday % 7) - day.getDay() + 7) % 7));
        if (day.getTime() <= after) day.setDate(day.getDate() + 7);
        return day.getTime();
      }
      const from = new Date(after);
      let at = monthOccurrence(from.getFullYear(), from.getMonth(), schedule.monthday, schedule.time);
      if (at.getTime() <= after)
        at = monthOccurrence(from.getFullYear(), from.getMonth() + 1, schedule.monthday, schedule.time);
      return at.getTime();
    }
  }
}
