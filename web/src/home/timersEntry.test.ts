import { describe, expect, it } from "vitest";
import { type TimersSummarySource, emptyTimersSource, timersEntrySummary } from "./timersEntry";

const timer = (id: string, name: string, nextFireAt: number, enabled = true) => ({ id, name, enabled, nextFireAt });

function source(over: Partial<TimersSummarySource>): TimersSummarySource {
  return { ...emptyTimersSource, timersLoadState: () => "ready", ...over };
}
const time = (at: number) => `@${at}`;

describe("the timers entry", () => {
  it.each<[string, TimersSummarySource, { text: string; tone: string }]>([
    ["before the timers module fills it", emptyTimersSource, { text: "定时任务", tone: "plain" }],
    ["ready and empty", source({}), { text: "定时任务", tone: "plain" }],
    [
      "pending only, with the next firing",
      source({
        timersList: () => [timer("a", "日报", 20), timer("b", "周报", 10)],
        enabledTimerCount: () => 2,
        nextUpcomingTimer: () => timer("b", "周报", 10),
      }),
      { text: "定时任务 · 2 个待触发 · 下一个：「周报」@10", tone: "plain" },
    ],
    [
      "running is green",
      source({ timersList: () => [timer("a", "日报", 20)], enabledTimerCount: () => 1, runningTimerCount: () => 1 }),
      { text: "定时任务 · 1 个待触发 · 1 执行中", tone: "running" },
    ],
    [
      "a last run aborted is red, even while another runs",
      source({
        timersList: () => [timer("a", "日报", 20), timer("b", "周报", 10, false)],
        enabledTimerCount: () => 1,
        runningTimerCount: () => 1,
        timerLastStatus: (id) => (id === "b" ? "aborted" : "succeeded"),
      }),
      { text: "定时任务 · 1 个待触发 · 1 执行中", tone: "failed" },
    ],
  ])("%s", (_name, given, expected) => {
    expect(timersEntrySummary(given, time)).toEqual(expected);
  });
});
