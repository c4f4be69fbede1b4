import { t } from "../../i18n";
import type { Timer, TimerDraft, TimerSchedule } from "./types";

// The timer form's state, its checks and the timer it describes. Kept apart from the dialog so the
// order of the checks and the shape of what is sent can be tested without a page.

export type Frequency = "1h" | "12h" | "24h" | "week" | "month";
export type LoopChoice = "once" | "repeatN" | "forever";

export interface TimerFormState {
  step: 1 | 2;
  mode: "cron" | "countdown";
  name: string;
  frequency: Frequency;
  weekday: number;
  monthday: number;
  time: string;
  durationMinutes: number;
  loop: LoopChoice;
  loopCount: number;
  prompt: string;
  /** "<providerId>/<modelId>", empty until a model is chosen. */
  model: string;
  thinkingLevel: string;
  profileId: string | null;
  acknowledged: boolean;
  workspace: string;
}

export function newTimerForm(workspace: string | null): TimerFormState {
  return {
    step: 1,
    mode: "cron",
    name: "",
    frequency: "24h",
    weekday: 1,
    monthday: 1,
    time: "08:00",
    durationMinutes: 30,
    loop: "once",
    loopCount: 1,
    prompt: "",
    model: "",
    thinkingLevel: "max",
    profileId: null,
    acknowledged: false,
    workspace: workspace ?? "",
  };
}

/** An edit opens at the second step holding the timer's own schedule and payload. */
export function timerFormFor(timer: Timer): TimerFormState {
  const form: TimerFormState = { ...newTimerForm(timer.payload.workspace), step: 2, name: timer.name };
  const schedule = timer.schedule;
  if (schedule.kind === "countdown") {
    form.mode = "countdown";
    form.durationMinutes = Math.round(schedule.durationMs / 60_000);
    if (schedule.loop.mode === "repeat") {
      form.loop = schedule.loop.times === null ? "forever" : "repeatN";
      if (schedule.loop.times !== null) form.loopCount = schedule.loop.times;
    }
  } else if (schedule.kind === "interval") {
    form.frequency = schedule.every;
  } else {
    form.frequency = schedule.unit;
    form.time = schedule.time;
    if (schedule.unit === "week") form.weekday = schedule.weekday;
    else form.monthday = schedule.monthday;
  }
  const payload = timer.payload;
  form.prompt = payload.prompt;
  form.model = payload.providerId ? `${payload.providerId}/${payload.modelId}` : "";
  form.thinkingLevel = payload.thinkingLevel || "max";
  form.profileId = payload.profileId || null;
  return form;
}

/** The first thing keeping the form from being sent, as the text to show; undefined when none. */
export function timerFormError(form: TimerFormState, isNew: boolean): string | undefined {
  if (form.mode === "countdown") {
    if (!Number.isInteger(form.durationMinutes) || form.durationMinutes < 5) return t("timer.form.durationMin");
    const count = form.loopCount;
    if (form.loop === "repeatN" && (!Number.isInteger(count) || count < 1 || count > 999)) return "loop times 1-999";
  }
  if (!form.name.trim()) return t("timer.form.name");
  if (!form.prompt.trim()) return t("timer.form.prompt");
  if (!splitModelChoice(form.model)) return t("timer.form.model");
  if (isNew && !form.acknowledged) return t("timer.form.ack");
  if (!form.workspace.trim()) return t("timer.form.workspace");
  return undefined;
}

/** Provider before the first "/", the whole rest (further "/" included) as the model id. */
export function splitModelChoice(choice: string): { providerId: string; modelId: string } | undefined {
  const slash = choice.indexOf("/");
  if (slash <= 0 || slash === choice.length - 1) return undefined;
  return { providerId: choice.slice(0, slash), modelId: choice.slice(slash + 1) };
}

export function scheduleOf(form: TimerFormState): TimerSchedule {
  if (form.mode === "countdown") {
    const loop =
      form.loop === "once"
        ? ({ mode: "once" } as const)
        : { mode: "repeat" as const, times: form.loop === "forever" ? null : form.loopCount };
    return { kind: "countdown", durationMs: form.durationMinutes * 60_000, loop };
  }
  if (form.frequency === "week") return { kind: "calendar", unit: "week", weekday: form.weekday, time: form.time };
  if (form.frequency === "month") return { kind: "calendar", unit: "month", monthday: form.monthday, time: form.time };
  return { kind: "interval", every: form.frequency };
}

/** What create and update send; call only once the form has no error. */
export function draftOf(form: TimerFormState): TimerDraft {
  const model = splitModelChoice(form.model) ?? { providerId: "", modelId: "" };
  return {
    name: form.name,
    schedule: scheduleOf(form),
    payload: {
      prompt: form.prompt.trim(),
      ...model,
      thinkingLevel: form.thinkingLevel,
      ...(form.profileId ? { profileId: form.profileId } : {}),
      workspace: form.workspace.trim(),
    },
  };
}
