import { describe, expect, it } from "vitest";
import { hubLine } from "./hubLines";
import { normalizeLocalPath } from "./localPath";
import { OUTPUT_COLLAPSED_LINES, shownLines, stripAnsi } from "./outputLines";

describe("output collapsing", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`);
  it("shows 30 lines collapsed and all of a long but bounded output expanded", () => {
    expect(shownLines(lines(31), false, OUTPUT_COLLAPSED_LINES)).toMatchObject({ hidden: 1, truncatedFrom: null });
    expect(shownLines(lines(30), false, OUTPUT_COLLAPSED_LINES).hidden).toBe(0);
    const bounded = shownLines(lines(2500), true, OUTPUT_COLLAPSED_LINES);
    expect([bounded.head.length, bounded.tail.length, bounded.truncatedFrom]).toEqual([2500, 0, null]);
  });
  it("expands 3,000 lines as the first 500 and the last 2,000 with the whole count", () => {
    const shown = shownLines(lines(3000), true, OUTPUT_COLLAPSED_LINES);
    expect([shown.head.length, shown.tail.length, shown.truncatedFrom]).toEqual([500, 2000, 3000]);
    expect([shown.head.at(-1), shown.tail[0], shown.tail.at(-1)]).toEqual(["line 500", "line 1001", "line 3000"]);
  });
  it("removes colour and cursor sequences", () => {
    expect(stripAnsi("\u001b[32m✓ ok\u001b[0m \u001b]0;title\u0007done\u001b[2K")).toBe("✓ ok done");
  });
});

describe("local path normal form", () => {
  it.each([
    ["file:///home/u/a%20b.png", undefined, "/home/u/a b.png"],
    ["/home/u/./x/../shot.png", undefined, "/home/u/shot.png"],
    ["c:\\Users\\me\\shot.png", undefined, "C:/Users/me/shot.png"],
    ["file:///c:/Users/me/shot.png", undefined, "C:/Users/me/shot.png"],
    ["out/shot.png", "/work/demo/", "/work/demo/out/shot.png"],
    ["../shot.png", "/work/demo", "/work/shot.png"],
    ["~/shot.png", "/work/demo", "~/shot.png"],
    ["/a/../../b.png", undefined, "/b.png"],
  ])("%s (workspace %s) is %s", (raw, workspace, normal) => expect(normalizeLocalPath(raw, workspace)).toBe(normal));
});

describe("hub lines", () => {
  it.each([
    [{ op: "send", name: "dev", text: "ls\n" }, {}, "输入到 ls\n", undefined, false],
    [
      { op: "send", to: "reviewer", message: "x".repeat(70) },
      {},
      `发送给 reviewer ${"x".repeat(59)}…`,
      "已送达",
      false,
    ],
    [{ op: "send", to: "a", message: "hi" }, { receipts: [{ outcome: "woken" }] }, "发送给 a hi", "已唤醒", false],
    [{ op: "send", to: "a", message: "hi" }, { reply: { from: "a", text: "ok" } }, "发送给 a hi", "收到：a: ok", false],
    [{ op: "wait", from: "a" }, {}, "等待 a 的消息", "仍在等待", true],
    [
      { op: "wait" },
      { messages: [{ from: "b", text: "y".repeat(100) }] },
      "等待消息",
      `收到：b: ${"y".repeat(86)}…`,
      false,
    ],
    [
      { op: "wait", jobs: ["1", "2"] },
      {
        jobs: [
          { id: "1", state: "completed" },
          { id: "2", state: "failed" },
          { id: "3", state: "cancelled" },
          { id: "4", state: "running" },
        ],
      },
      "等待后台任务",
      "✓ 1 ✗ 2 ⊘ 3 … 4",
      false,
    ],
    [{ op: "inbox" }, { count: 0 }, "查看收件箱", "0 条", true],
    [{}, { peers: [{}, {}] }, "列出在线代理", "2 个在线", false],
    [{ op: "cancel", id: "j1" }, { status: "not_found" }, "取消任务 j1", "未找到", false],
    [{ op: "cancel", id: "j1" }, { status: "already_completed" }, "取消任务 j1", "已经完成", false],
    [{ op: "start", app: "vite", args: ["--port", "5173"] }, {}, "启动 vite --port 5173", undefined, false],
    [{ op: "logs", name: "web", grep: "e".repeat(50) }, {}, `查看日志 web ${"e".repeat(39)}…`, undefined, false],
  ])("%j → %s", (args, result, verb, outcome, noise) => {
    expect(hubLine(args, result)).toEqual({ verb, outcome, noise });
  });
});
