import { describe, expect, it } from "vitest";
import { nextCompactMode, splitOverflow } from "./stripOverflow";

const tabs = Array.from({ length: 10 }, (_, i) => ({ id: `t${i}` }));

describe("the tab strip's overflow", () => {
  it("shows 6 of ten tabs in 400 px, keeping the active one in view", () => {
    expect(nextCompactMode(false, 400, 10)).toBe(true);
    const first = splitOverflow(tabs, "t2", 400);
    expect(first.shown.map((t) => t.id)).toEqual(["t0", "t1", "t2", "t3", "t4", "t5"]);
    expect(first.hidden).toHaveLength(4);
    const late = splitOverflow(tabs, "t9", 400);
    expect(late.shown.map((t) => t.id)).toEqual(["t0", "t1", "t2", "t3", "t4", "t9"]);
    expect(late.hidden.map((t) => t.id)).toEqual(["t5", "t6", "t7", "t8"]);
    expect(splitOverflow(tabs, "t0", 600).hidden).toEqual([]);
  });

  it("switches compact mode with hysteresis between 78 and 86 px per tab", () => {
    const cases: Array<[boolean, number, number, boolean]> = [
      [false, 800, 10, false],
      [false, 770, 10, true],
      [true, 820, 10, true],
      [true, 860, 10, false],
      [true, 0, 10, false],
      [true, 100, 0, false],
    ];
    for (const [was, width, count, expected] of cases)
      expect(nextCompactMode(was, width, count), `${was} ${width}/${count}`).toBe(expected);
  });
});
