import { describe, expect, it } from "vitest";
import { moreRowText, relativeTime, rowTooltip, sessionDot } from "./rowText";
import type { SessionSummary } from "./sessionsListState";

// Local time 2026-03-10 15:30:00 (the tests run with the machine's zone; every expectation is local).
const NOW = new Date(2026, 2, 10, 15, 30, 0).getTime();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe("relative times", () => {
  it.each([
    [0, "刚刚", "just now"],
    [59_999, "刚刚", "just now"],
    [MIN, "1 分钟前", "1 m ago"],
    [59 * MIN + 59_000, "59 分钟前", "59 m ago"],
    [HOUR, "1 小时前", "1 h ago"],
    [23 * HOUR + 59 * MIN, "23 小时前", "23 h ago"],
    [DAY + 5 * HOUR, "昨天 10:30", "Yesterday 10:30"],
    [2 * DAY, "2 天前", "2 d ago"],
    [29 * DAY + 23 * HOUR, "29 天前", "29 d ago"],
    [-5 * MIN, "刚刚", "just now"],
  ])("%i ms ago reads %s / %s", (ago, zh, en) => {
    expect(relativeTime(NOW - ago, NOW, "zh")).toBe(zh);
    expect(relativeTime(NOW - ago, NOW, "en")).toBe(en);
  });

  it("a month or more reads as the date", () => {
    const at = new Date(2026, 1, 3, 9, 0, 0).getTime();
    expect(relativeTime(at, NOW, "zh")).toBe("2026-02-03");
    expect(relativeTime(at, NOW, "en")).toBe("2026-02-03");
  });
});

const session = (over: Partial<SessionSummary> = {}): SessionSummary => ({
  id: "s",
  title: "Fix the upload",
  status: "idle",
  createdAt: new Date(2026, 2, 9, 8, 5, 9).getTime(),
  updatedAt: NOW - 3 * MIN,
  ...over,
});

describe("session rows", () => {
  it("hover lines show full 24-hour times and the relative one for a past activity", () => {
    expect(rowTooltip(session(), NOW, "zh").split("\n")).toEqual([
      "Fix the upload",
      "创建时间: 2026/03/09 08:05:09",
      "最近活动: 2026/03/10 15:27:00 (3 分钟前)",
    ]);
    expect(rowTooltip(session({ createdAt: 0, updatedAt: NOW }), NOW, "en").split("\n")).toEqual([
      "Fix the upload",
      "Created: —",
      "Last activity: 03/10/2026, 15:30:00",
    ]);
  });

  it.each([
    ["open request wins over everything", { status: "busy", lastTerminal: { reason: "error" } }, 1, undefined, "ask"],
    ["error when idle", { lastTerminal: { reason: "error" } }, 0, undefined, "error"],
    ["busy even after an error", { status: "busy", lastTerminal: { reason: "error" } }, 0, undefined, "busy"],
    ["completed after it was read", { lastTerminal: { reason: "completed" } }, 0, NOW - HOUR, "unread"],
    ["completed and read since", { lastTerminal: { reason: "completed" } }, 0, NOW, "read"],
    ["never ended", {}, 0, undefined, "read"],
  ] as const)("dot: %s", (_what, over, requests, readAt, dot) => {
    expect(sessionDot(session(over as Partial<SessionSummary>), requests, readAt)).toBe(dot);
  });

  it.each([
    [15, false, "zh", "更多（还有 15 条）"],
    [15, false, "en", "More (15 left)"],
    [0, true, "zh", "收起"],
    [0, true, "en", "Collapse"],
  ] as const)("more-row with %i hidden, expanded %s, in %s: %s", (hidden, expanded, language, text) => {
    expect(moreRowText(hidden, expanded, language)).toBe(text);
  });
});
