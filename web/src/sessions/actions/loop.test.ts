import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { actionsHarness, httpError } from "../../test-support/sessionActionsHarness";
import { parseLoopArgument } from "./loop";

// The loop command's argument and the loop's course over finished turns.

const zh = TEXT_TABLES.zh;

describe("the loop argument", () => {
  it.each([
    ["", { kind: "toggle" }],
    ["  PAUSE ", { kind: "pause" }],
    ["Resume", { kind: "resume" }],
    ["3 fix the tests", { kind: "start", limit: { kind: "count", max: 3 }, prompt: "fix the tests" }],
    ["2h", { kind: "start", limit: { kind: "duration", ms: 7_200_000 }, prompt: "" }],
    ["90SEC tidy up", { kind: "start", limit: { kind: "duration", ms: 90_000 }, prompt: "tidy up" }],
    ["5Minutes", { kind: "start", limit: { kind: "duration", ms: 300_000 }, prompt: "" }],
    ["10 30m fix it", { kind: "error", key: "loop.error.mixedLimit" }],
    ["10 20 fix it", { kind: "error", key: "loop.error.mixedLimit" }],
    ["0", { kind: "error", key: "loop.error.invalidLimit" }],
    ["0m go", { kind: "error", key: "loop.error.invalidLimit" }],
    ["99999999999999999999 go", { kind: "error", key: "loop.error.invalidLimit" }],
    ["3x keep going", { kind: "start", prompt: "3x keep going" }],
    ["keep going 10", { kind: "start", prompt: "keep going 10" }],
  ])("%j", (argument, expected) => {
    expect(parseLoopArgument(argument)).toEqual(expected);
  });
});

describe("the loop", () => {
  it("runs a two-round loop: sends at once, resends after the first round, ends after the second", async () => {
    const h = actionsHarness({ prompt: () => ({ messageId: `m${h.prompts().length}` }) });
    h.actions.loopCommand("2 check the build");
    await h.settle();
    expect(h.actions.loopLabel()).toBe(zh["loop.roundOf"].replace("{n}", "1").replace("{max}", "2"));
    h.status("busy");
    h.status("idle", "completed");
    await h.settle();
    expect(h.actions.loop()).toMatchObject({ phase: "running", rounds: 1 });
    h.status("busy");
    h.status("idle", "completed");
    await h.settle();
    expect(h.prompts().map((p) => p.text)).toEqual(["check the build", "check the build"]);
    expect(h.actions.loop().phase).toBe("off");
    expect(h.toasts.map((t) => t.text)).toEqual([
      zh["loop.toast.start"],
      zh["loop.toast.finished"].replace("{n}", "2"),
    ]);
  });

  it("armed, the next prompt becomes its body; an abort pauses it and resume sends it again", async () => {
    const h = actionsHarness({ prompt: () => ({ messageId: `m${h.prompts().length}` }) });
    h.actions.loopCommand("");
    expect(h.actions.loop().phase).toBe("armed");
    await h.actions.sendPrompt({ text: "go on" });
    expect(h.actions.loop()).toMatchObject({ phase: "running", prompt: "go on" });
    h.status("busy");
    h.status("idle", "aborted");
    expect(h.actions.loop().phase).toBe("paused");
    h.actions.loopCommand("resume");
    await h.settle();
    expect(h.prompts().map((p) => p.text)).toEqual(["go on", "go on"]);
    expect(h.actions.loop().phase).toBe("running");
  });

  it("a time limit ends the loop once its deadline has passed; a failed resend pauses it", async () => {
    const h = actionsHarness({ prompt: () => ({ messageId: "m" }) });
    h.actions.loopCommand("1m poll");
    await h.settle();
    expect(h.actions.loopLabel()).toBe(zh["loop.remaining"].replace("{mmss}", "1:00"));
    h.answers.prompt = () => {
      throw httpError(500);
    };
    h.status("idle", "completed");
    await h.settle();
    expect(h.actions.loop().phase).toBe("paused");
    await h.clock.advance(60_000);
    h.status("idle", "completed");
    expect(h.actions.loop().phase).toBe("off");
    expect(h.toasts.at(-1)?.text).toBe(zh["loop.toast.expired"]);
  });
});
