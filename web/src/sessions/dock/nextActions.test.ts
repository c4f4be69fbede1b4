import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { createNextActions, parseNextAction } from "./nextActions";

describe("next-action answers", () => {
  it.each([
    ['["Run the tests", "Commit"]', "Run the tests"],
    ['Here you go:\n```json\n["", "  Write docs "]\n```', "Write docs"],
    ['Sure! {"items": ["Add a test"]} hope that helps', "Add a test"],
    ['Try: ["Fix the [flaky] test", "x"] and more [1]', "Fix the [flaky] test"],
    // a raw line break inside a string only parses once breaks become blanks
    ['["Split\nline"]', "Split line"],
    ['[1, null, "", "Deploy"]', "Deploy"],
    ["no JSON at all", null],
    ['{"other": ["x"]}', null],
    ["[]", null],
  ])("%j suggests %j", (answer, expected) => expect(parseNextAction(answer)).toBe(expected));
});

describe("next-action suggestions", () => {
  it("asks once per 30 seconds per session, only with context, and keeps one suggestion per window", async () => {
    const clock = createFakeClock(0);
    const asked: Array<Record<string, unknown>> = [];
    const next = createNextActions({
      clock,
      client: { auxComplete: async (request) => (asked.push(request), { text: `["after ${request.user}"]` }) },
    });
    await next.noteSettled("s1", "   ");
    await next.noteSettled("s1", "first");
    await next.noteSettled("s1", "again");
    expect(asked).toEqual([{ task: "nextActions", user: "first", ownerScope: "sess:s1" }]);
    expect(next.suggestion("s1")).toBe("after first");
    await next.noteSettled("s2", "other");
    expect([next.suggestion("s1"), next.suggestion("s2")]).toEqual(["", "after other"]);
    await clock.advance(30_000);
    await next.noteSettled("s1", "later");
    expect(next.suggestion("s1")).toBe("after later");
  });
});

describe("the stand-in engine's next-action answer", () => {
  const engine = useStandin("engine");

  it("parses into the first suggestion", async () => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
    const next = createNextActions({ client: agentApi, clock: createFakeClock(0) });
    await next.noteSettled("s1", "fix the bug\n\ndone");
    expect(next.suggestion("s1")).toBe("运行测试确认修复");
  });
});
