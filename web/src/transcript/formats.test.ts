import { describe, expect, it } from "vitest";
import { compactionSaved, cost, jobDuration, subagentProgress, thousands, toolDuration, turnDuration } from "./formats";

describe("transcript numbers", () => {
  it.each([
    [0, "0.0s"],
    [450, "0.4s"],
    [999, "0.9s"],
    [1000, "1s"],
    [2500, "2.5s"],
    [9999, "9.9s"],
    [10_000, "10s"],
    [59_999, "59s"],
    [60_000, "01:00"],
    [3_725_000, "62:05"],
  ])("tool duration of %d ms is %s", (ms, text) => expect(toolDuration(ms)).toBe(text));

  it.each([
    [999, "999"],
    [1000, "1.0k"],
    [12_345, "12.3k"],
  ])("%d tokens read %s", (n, text) => expect(thousands(n)).toBe(text));

  it.each([
    [0.0456, "$0.046"],
    [0.999, "$0.999"],
    [1, "$1.00"],
    [12.345, "$12.35"],
  ])("cost %d reads %s", (n, text) => expect(cost(n)).toBe(text));

  it.each([
    [0, 0],
    [10, 0.5],
    [15, 0.75],
    [16, 16 / 21],
    [1000, 0.99],
  ])("progress after %d tool calls is %d", (n, p) => expect(subagentProgress(n)).toBeCloseTo(p, 10));

  it("turn durations leave out leading zero units and join English parts by blanks", () => {
    expect(turnDuration(5_000, "zh")).toBe("5秒");
    expect(turnDuration(65_000, "zh")).toBe("1分5秒");
    expect(turnDuration(3_600_000, "en")).toBe("1h 0m 0s");
    expect(turnDuration(3_725_000, "en")).toBe("1h 2m 5s");
  });

  it.each([
    [42_000, "42s"],
    [185_000, "3m05s"],
    [180_000, "3m"],
    [7_620_000, "2h07m"],
    [7_200_000, "2h"],
  ])("job duration of %d ms is %s", (ms, text) => expect(jobDuration(ms)).toBe(text));

  it("shows the compaction's saving only when the count before it is above zero", () => {
    expect(compactionSaved(96_000, 12_000)).toBe(88);
    expect(compactionSaved(0, 0)).toBeNull();
    expect(compactionSaved(0, 100)).toBeNull();
    expect(compactionSaved(undefined, 100)).toBeNull();
  });
});
