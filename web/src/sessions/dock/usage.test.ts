import { describe, expect, it } from "vitest";
import { contextLine, contextPercent, formatCost, formatSpeed, groupedThousands, speedTip } from "./usage";

describe("usage figures", () => {
  it.each([
    [500, 1_000, 50],
    [1, 300, 0],
    [2, 300, 1],
    [1_500, 1_000, 100],
    [undefined, 1_000, 0],
    [10, 0, null],
    [10, Infinity, null],
    [10, undefined, null],
  ])("%s of %s is %s percent", (used, limit, percent) => expect(contextPercent(used, limit)).toBe(percent));

  it("prints counts, cost, context and speed as the popover shows them", () => {
    expect(groupedThousands(1234567)).toBe("1,234,567");
    expect([0.0456, 1, 12.345].map(formatCost)).toEqual(["$0.046", "$1.00", "$12.35"]);
    expect(contextLine(999, 200_000)).toBe("999 / 200.0k（0%）");
    expect(contextLine(150_000, 200_000)).toBe("150.0k / 200.0k（75%）");
    expect(formatSpeed({ tokensPerMinute: 1234, live: true })).toBe("~12.3");
    expect(formatSpeed({ tokensPerMinute: 1234, live: false })).toBe("12.3");
    expect(formatSpeed({ tokensPerMinute: null, live: false })).toBe("—");
  });

  it.each([
    [{ tokensPerMinute: 1234, live: true }, "实时输出速度"],
    [{ tokensPerMinute: 1234, live: false }, "本轮平均输出速度"],
    [{ tokensPerMinute: 1234, live: true, withSubagents: true }, "包含运行中的子代理"],
    [{ tokensPerMinute: null, live: true }, undefined],
  ])("the speed %o is titled %s", (speed, tip) => expect(speedTip(speed)).toBe(tip));
});
