import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { adoptLanguage, t } from "../../i18n";
import { zh } from "../../i18n/zh";
import { draftOf, newTimerForm, splitModelChoice, timerFormError, timerFormFor, type TimerFormState } from "./form";
import {
  lastFailureReason,
  monthDayTime,
  nextFireText,
  runDurationText,
  runsOldestFirst,
  tokenCountText,
  weekTokens,
} from "./format";
import { formatRoleValue, parseRoleValue } from "./roles";
import type { Timer, TimerRun } from "./types";

const NOW = Date.UTC(2026, 11, 17, 12, 0, 0);
const MIN = 60_000;
const inLanguage = (lang: "zh" | "en") => adoptLanguage({ displayLanguage: () => lang });
afterEach(() => inLanguage("zh"));

describe("timer page formatters", () => {
  it.each([
    ["zh", 0, "timer.card.dueNow"],
    ["zh", -5 * MIN, "timer.card.dueNow"],
    ["zh", 20 * MIN, "20 分钟后"],
    ["en", 20 * MIN, "in 20m"],
    ["zh", 59 * MIN + 40_000, "1 小时后"],
    ["zh", 90 * MIN, "2 小时后"],
    ["en", 90 * MIN, "in 2h"],
    ["zh", 47 * 60 * MIN, "47 小时后"],
  ] as const)("in %s, next fire %d ms ahead reads %s", (lang, ahead, text) => {
    inLanguage(lang);
    expect(nextFireText(NOW + ahead, NOW)).toBe(text === "timer.card.dueNow" ? t(text) : text);
  });

  it("shows month-day and time from 48 hours on", () => {
    const at = NOW + 50 * 60 * MIN;
    expect(nextFireText(at, NOW)).toBe(monthDayTime(at));
    const local = new Date(at);
    expect(monthDayTime(at)).toMatch(/^\d\d-\d\d \d\d:\d\d$/);
    expect(monthDayTime(at).startsWith(String(local.getMonth() + 1).padStart(2, "0"))).toBe(true);
  });

  it.each([
    [75_000, "1m15s"],
    [59_400, "59s"],
    [60_000, "1m00s"],
    [3_725_000, "62m05s"],
  ])("a run of %d ms lasted %s", (ms, text) => {
    expect(runDurationText({ firedAt: NOW, finishedAt: NOW + ms })).toBe(text);
  });

  it("gives an unfinished run no duration", () => {
    expect(runDurationText({ firedAt: NOW, finishedAt: null })).toBeUndefined();
  });

  it.each([
    [999, "999"],
    [1_000, "1.0k"],
    [1_234, "1.2k"],
    [9_999, "9.9k"],
    [10_000, "10k"],
    [12_345, "12k"],
  ])("%d tokens read %s", (tokens, text) => {
    expect(tokenCountText(tokens)).toBe(text);
  });

  it("sums the last week's runs that carry usage, and has nothing without one", () => {
    const run = (firedAt: number, usage?: TimerRun["usage"]): TimerRun => ({
      slotId: `t:${firedAt}`,
      status: "completed",
      source: "auto",
      firedAt,
      usage,
    });
    const week = 7 * 24 * 60 * MIN;
    const runs = [
      run(NOW - week - 1, { inputTokens: 1_000_000, outputTokens: 1 }),
      run(NOW - week, { inputTokens: 100, outputTokens: 20 }),
      run(NOW - MIN, { inputTokens: 3 }),
      run(NOW - MIN),
    ];
    expect(weekTokens(runs, NOW)).toBe(123);
    expect(weekTokens([run(NOW - MIN), run(NOW - week - 1, { inputTokens: 5 })], NOW)).toBeUndefined();
  });

  it("orders runs by fired time then slot id, and names the newest failure", () => {
    const runs: TimerRun[] = [
      { slotId: "t:b", status: "aborted", source: "auto", firedAt: 20 },
      { slotId: "t:c", status: "completed", source: "auto", firedAt: 30 },
      { slotId: "t:a", status: "error", source: "auto", firedAt: 20, error: "quota" },
      { slotId: "t:z", status: "error", source: "auto", firedAt: 10, error: "old" },
    ];
    expect(runsOldestFirst(runs).map((r) => r.slotId)).toEqual(["t:z", "t:a", "t:b", "t:c"]);
    expect(lastFailureReason(runs, "error")).toBe("aborted");
    expect(lastFailureReason(runs.slice(2), "error")).toBe("quota");
    expect(lastFailureReason([], "error")).toBe("error");
  });
});

describe("timer form", () => {
  const filled = (changes: Partial<TimerFormState> = {}): TimerFormState => ({
    ...newTimerForm("/w"),
    step: 2,
    name: "Daily report",
    prompt: "sum up",
    model: "prov/model",
    acknowledged: true,
    ...changes,
  });

  it.each<[string, Partial<TimerFormState>, boolean, string | undefined]>([
    ["complete", {}, true, undefined],
    ["countdown of 4 minutes", { mode: "countdown", durationMinutes: 4, name: "" }, true, zh["timer.form.durationMin"]],
    ["countdown of 5.5 minutes", { mode: "countdown", durationMinutes: 5.5 }, true, zh["timer.form.durationMin"]],
    ["loop count 1000", { mode: "countdown", loop: "repeatN", loopCount: 1000, name: "" }, true, "loop times 1-999"],
    ["loop count 0", { mode: "countdown", loop: "repeatN", loopCount: 0 }, true, "loop times 1-999"],
    ["loop count ignored when forever", { mode: "countdown", loop: "forever", loopCount: 0 }, true, undefined],
    ["loop count ignored for cron", { loop: "repeatN", loopCount: 0 }, true, undefined],
    ["blank name before blank prompt", { name: "  ", prompt: "" }, true, zh["timer.form.name"]],
    ["blank prompt before no model", { prompt: " \n", model: "" }, true, zh["timer.form.prompt"]],
    ["no model before no acknowledgement", { model: "", acknowledged: false }, true, zh["timer.form.model"]],
    ["no acknowledgement before blank workspace", { acknowledged: false, workspace: "" }, true, zh["timer.form.ack"]],
    ["an edit needs no acknowledgement", { acknowledged: false }, false, undefined],
    ["blank workspace", { workspace: "   " }, false, zh["timer.form.workspace"]],
  ])("%s", (_name, changes, isNew, error) => {
    expect(timerFormError(filled(changes), isNew)).toBe(error);
  });

  it.each([
    ["p/m", { providerId: "p", modelId: "m" }],
    ["openrouter/meta/llama-3:free", { providerId: "openrouter", modelId: "meta/llama-3:free" }],
    ["/m", undefined],
    ["p/", undefined],
    ["", undefined],
  ])("model choice %j splits into %j", (choice, parts) => {
    expect(splitModelChoice(choice)).toEqual(parts);
  });

  it.each<[string, Partial<TimerFormState>, Timer["schedule"]]>([
    ["hourly", { frequency: "1h" }, { kind: "interval", every: "1h" }],
    [
      "weekly",
      { frequency: "week", weekday: 3, time: "07:30" },
      { kind: "calendar", unit: "week", weekday: 3, time: "07:30" },
    ],
    ["monthly", { frequency: "month", monthday: 31 }, { kind: "calendar", unit: "month", monthday: 31, time: "08:00" }],
    [
      "countdown once",
      { mode: "countdown", durationMinutes: 5 },
      { kind: "countdown", durationMs: 300_000, loop: { mode: "once" } },
    ],
    [
      "countdown 3 times",
      { mode: "countdown", loop: "repeatN", loopCount: 3 },
      { kind: "countdown", durationMs: 1_800_000, loop: { mode: "repeat", times: 3 } },
    ],
    [
      "countdown forever",
      { mode: "countdown", loop: "forever" },
      { kind: "countdown", durationMs: 1_800_000, loop: { mode: "repeat", times: null } },
    ],
  ])("a %s form sends its schedule, and an edit of it opens at step 2 with the same", (_name, changes, schedule) => {
    const form = filled(changes);
    const draft = draftOf(form);
    expect(draft.schedule).toEqual(schedule);
    const timer: Timer = {
      ...{ id: "t1", name: draft.name, enabled: true, createdBy: "human", runCount: 0, updatedAt: 0 },
      ...{ schedule, payload: draft.payload, nextFireAt: 0 },
    };
    const reopened = timerFormFor(timer);
    expect(reopened.step).toBe(2);
    expect(draftOf(reopened)).toEqual(draft);
  });

  it("sends a trimmed payload with the whole model id and the profile only when chosen", () => {
    const form = filled({ prompt: "  go  ", workspace: " /w/x ", model: "p/a/b:c", thinkingLevel: "low" });
    expect(draftOf(form).payload).toEqual({
      prompt: "go",
      providerId: "p",
      modelId: "a/b:c",
      thinkingLevel: "low",
      workspace: "/w/x",
    });
    expect(draftOf({ ...form, profileId: "r1" }).payload.profileId).toBe("r1");
  });
});

describe("recipe role values", () => {
  it.each([
    ["p/m", { providerId: "p", modelId: "m" }],
    ["p/m:high", { providerId: "p", modelId: "m", level: "high" }],
    ["p/org/m:v2:low", { providerId: "p", modelId: "org/m:v2", level: "low" }],
    ["p/:m", { providerId: "p", modelId: ":m" }],
    ["/m:high", undefined],
    ["pm", undefined],
    ["default", undefined],
    ["", undefined],
  ])("%j parses to %j", (value, choice) => {
    expect(parseRoleValue(value)).toEqual(choice);
  });

  it("formats every parsed value back to itself", () => {
    fc.assert(
      fc.property(fc.string({ unit: fc.constantFrom("p", "/", ":", "a", "é", "0") }), (value) => {
        const choice = parseRoleValue(value);
        if (choice) expect(formatRoleValue(choice)).toBe(value);
      }),
      { numRuns: 2000 },
    );
  });

  it("reads back what it formats when the model id holds '/' and ':' and a level follows", () => {
    const segment = fc.string({ minLength: 1, unit: fc.constantFrom("a", "b", "-", ".") });
    fc.assert(
      fc.property(
        segment,
        fc.array(fc.oneof(segment, fc.constant("/"), fc.constant(":")), { minLength: 1 }),
        fc.constantFrom("off", "minimal", "low", "medium", "high", "xhigh", "max"),
        (providerId, modelParts, level) => {
          const modelId = modelParts.join("");
          if (modelId.startsWith(":")) return;
          expect(parseRoleValue(formatRoleValue({ providerId, modelId, level }))).toEqual({
            providerId,
            modelId,
            level,
          });
        },
      ),
    );
  });
});
