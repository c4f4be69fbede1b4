import { t } from "../i18n";

// The home's timers link reads the timers module through this narrow, read-only view of it, so
// the home never schedules anything itself. Until the timers area hands its store in, the view is
// empty and the link shows only its name.

export interface TimerSummaryItem {
  id: string;
  name: string;
  enabled: boolean;
  nextFireAt: number;
}

export interface TimersSummarySource {
  timersLoadState(): "idle" | "ready" | "error";
  timersList(): readonly TimerSummaryItem[];
  enabledTimerCount(): number;
  runningTimerCount(): number;
  nextUpcomingTimer(): TimerSummaryItem | undefined;
  timerLastStatus(timerId: string): string | undefined;
}

export const emptyTimersSource: TimersSummarySource = {
  timersLoadState: () => "idle",
  timersList: () => [],
  enabledTimerCount: () => 0,
  runningTimerCount: () => 0,
  nextUpcomingTimer: () => undefined,
  timerLastStatus: () => undefined,
};

export type TimersEntryTone = "plain" | "running" | "failed";

/** The link's text and colour: red when a last run failed or was aborted, green while any runs. */
export function timersEntrySummary(
  source: TimersSummarySource,
  formatTime: (at: number) => string,
): { text: string; tone: TimersEntryTone } {
  const list = source.timersList();
  if (source.timersLoadState() !== "ready" || list.length === 0) return { text: t("timer.entry.zero"), tone: "plain" };
  const pending = source.enabledTimerCount();
  const running = source.runningTimerCount();
  let text = running > 0 ? t("timer.entry.summary", { pending, running }) : t("timer.entry.summaryIdle", { pending });
  const next = source.nextUpcomingTimer();
  if (next) text += " · " + t("timer.entry.next", { name: next.name, time: formatTime(next.nextFireAt) });
  const failed = list.some((timer) => {
    const status = source.timerLastStatus(timer.id);
    return status === "failed" || status === "aborted";
  });
  return { text, tone: failed ? "failed" : running > 0 ? "running" : "plain" };
}
