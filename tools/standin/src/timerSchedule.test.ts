import assert from "node:assert/strict";
import { test } from "node:test";
import { type TimerSchedule, nextScheduled, scheduleProblem } from "./roles/timerSchedule.js";

// Local times built with the local Date constructor, so the table holds in any time zone.
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const week = (weekday: number, time: string): TimerSchedule => ({ kind: "calendar", unit: "week", weekday, time });
const month = (monthday: number, time: string): TimerSchedule => ({ kind: "calendar", unit: "month", monthday, time });

test("the next scheduled time after a moment", () => {
  const wed10 = local(2026, 12, 16, 10); // a Wednesday
  const cases: Array<[string, TimerSchedule, number, number, number]> = [
    ["interval keeps its grid", { kind: "interval", every: "1h" }, wed10 + 150 * 60_000, wed10, wed10 + 3 * 3_600_000],
    [
      "interval right on a slot moves one step",
      { kind: "interval", every: "12h" },
      wed10,
      wed10,
      wed10 + 12 * 3_600_000,
    ],
    ["weekly later the same day", week(3, "11:15"), wed10, wed10, local(2026, 12, 16, 11, 15)],
    ["weekly earlier the same day is next week", week(3, "09:30"), wed10, wed10, local(2026, 12, 23, 9, 30)],
    ["weekly Sunday is 7", week(7, "08:00"), wed10, wed10, local(2026, 12, 20, 8)],
    ["monthly this month", month(20, "06:00"), wed10, wed10, local(2026, 12, 20, 6)],
    ["monthly past is next month", month(3, "06:00"), wed10, wed10, local(2027, 1, 3, 6)],
    ["the 31st falls on February's last day", month(31, "07:00"), local(2027, 2, 1), 0, local(2027, 2, 28, 7)],
    [
      "countdown counts from the moment",
      { kind: "countdown", durationMs: 300_000, loop: { mode: "once" } },
      wed10,
      0,
      wed10 + 300_000,
    ],
  ];
  for (const [name, schedule, after, anchor, expected] of cases)
    assert.equal(nextScheduled(schedule, after, anchor), expected, name);
});

test("schedules the daemon refuses", () => {
  assert.equal(scheduleProblem({ kind: "interval", every: "2h" }), "every must be 1h, 12h or 24h");
  assert.equal(scheduleProblem(week(8, "09:00")), "weekday must be 1-7");
  assert.equal(scheduleProblem(week(1, "24:00")), "time must be HH:MM");
  assert.equal(
    scheduleProblem({ kind: "countdown", durationMs: 240_000, loop: { mode: "once" } }),
    "durationMs must be whole minutes, at least 5",
  );
  assert.equal(
    scheduleProblem({ kind: "countdown", durationMs: 300_000, loop: { mode: "repeat", times: 1000 } }),
    "loop times 1-999",
  );
  assert.equal(
    scheduleProblem({ kind: "countdown", durationMs: 300_000, loop: { mode: "repeat", times: null } }),
    null,
  );
});
