import { describe, expect, it } from "vitest";
import type { Marker, MessagePart, StoreMessage, SubagentRecord, TimelineEntry, ToolRecord } from "../sessions/types";
import { type RowSource, buildRows } from "./buildRows";
import { type BusyInput, busyText, createThinkingCaption, retryBannerText } from "./busyText";
import { type Row, createRowCache } from "./rowTypes";

interface Fixture {
  messages?: StoreMessage[];
  tools?: ToolRecord[];
  markers?: Marker[];
  order?: string[];
  subagents?: SubagentRecord[];
  verbosity?: "collapsed" | "expanded";
  open?: Record<string, boolean>;
  expandAll?: boolean;
  zone?: string[];
  busy?: boolean;
}

function source(f: Fixture): RowSource {
  const messages = new Map((f.messages ?? []).map((m) => [m.id, m]));
  const markers = new Map((f.markers ?? []).map((m) => [m.id, m]));
  const timeline: TimelineEntry[] = (f.order ?? [...messages.keys()]).map((id) => ({
    type: markers.has(id) ? "marker" : "message",
    id,
  }));
  return {
    sessionId: "ses_1",
    timeline,
    message: (id) => messages.get(id),
    tool: (id) => f.tools?.find((t) => t.toolCallId === id),
    marker: (id) => markers.get(id),
    subagents: f.subagents ?? [],
    verbosity: f.verbosity ?? "expanded",
    groupOpen: (id) => f.open?.[id],
    expandAll: f.expandAll ?? false,
    zoneUsers: (f.zone ?? []).map((id) => messages.get(id)!),
    busy: f.busy ?? false,
  };
}

const text = (id: string, value: string): MessagePart => ({ id, kind: "text", text: value });
const toolPart = (callId: string): MessagePart => ({ id: `pt_${callId}`, kind: "tool", toolCallId: callId });
const msg = (
  id: string,
  role: StoreMessage["role"],
  parts: MessagePart[],
  extra: Partial<StoreMessage> = {},
): StoreMessage => ({
  id,
  role,
  createdAt: 1,
  parts,
  ...extra,
});
const tool = (id: string, name: string, extra: Partial<ToolRecord> = {}): ToolRecord => ({
  toolCallId: id,
  tool: name,
  status: "success",
  ...extra,
});
const marker = (id: string, kind: Marker["kind"], extra: Record<string, unknown> = {}): Marker => ({
  id,
  kind,
  ts: 5,
  ...extra,
});
const ids = (rows: Row[]) => rows.map((r) => r.id);
const brief = (rows: Row[]): unknown[] =>
  rows.map((r) => (r.type === "group" ? [r.id, brief([...r.members]), r.counts] : r.id));

describe("building rows", () => {
  it("gives each kind its row id and drops what is not shown", () => {
    const rows = buildRows(
      source({
        messages: [
          msg("m1", "user", [text("p0", "hi")]),
          msg("m2", "assistant", [
            { id: "p0", kind: "thinking", text: "hmm" },
            text("p1", "  "),
            text("p2", "reply"),
            { id: "p3", kind: "redactedThinking" },
            { id: "p4", kind: "image" },
            { id: "p5", kind: "compaction" },
            { id: "p6", kind: "command", command: "/x" },
            { id: "p7", kind: "fallback", label: "part:odd" },
          ]),
          msg("m3", "system", [text("p0", "hidden")], { developer: true }),
          msg("m4", "system", [text("p0", "note")]),
          msg("m5", "user", [text("p0", "waiting")], { pending: true }),
        ],
        markers: [marker("e1", "error"), marker("x1", "ttsr")],
        order: ["m1", "m2", "e1", "m3", "m4", "x1", "m5"],
        zone: ["m5"],
        busy: true,
      }),
    );
    expect(ids(rows)).toEqual([
      "u_m1",
      "k_m2_p0",
      "t_m2_p2",
      "r_m2_p3",
      "i_m2_p4",
      "cp_m2_p5",
      "cmd_m2_p6",
      "fb_m2_p7",
      "m_e1",
      "s_m4",
      "m_x1",
      "__pending_zone__",
      "__busy__",
      "__tail_spacer__",
    ]);
  });

  it.each<[string, Partial<StoreMessage>, MessagePart[], boolean]>([
    ["while streaming", { streaming: true }, [text("p0", ".")], false],
    ["after a tool-use finish", { finishReason: "toolUse" }, [text("p0", ".")], false],
    ["beside a tool call", {}, [text("p0", "."), toolPart("c1")], false],
    ["alone in a finished reply", { finishReason: "stop" }, [text("p0", ".")], true],
  ])("a lone '.' %s shows: %s", (_n, extra, parts, shown) => {
    const rows = buildRows(source({ messages: [msg("m1", "assistant", parts, extra)], tools: [tool("c1", "read")] }));
    expect(ids(rows).includes("t_m1_p0")).toBe(shown);
  });

  it("merges viewed images into one group, lists subagents after a task, and merges question markers", () => {
    const image = { mime: "image/png", path: "/a.png", name: "a.png", size: 1, sha256: "", assetId: "", url: "" };
    const rows = buildRows(
      source({
        messages: [msg("m1", "assistant", [toolPart("v1"), toolPart("v2"), toolPart("b1"), toolPart("t1")])],
        tools: [
          tool("v1", "inspect_image", { images: [image], result: { viewEvidence: "inspect" } }),
          tool("v2", "browser", { images: [image], result: { details: { viewEvidence: "image-content" } } }),
          tool("b1", "browser", { images: [image], result: {} }),
          tool("t1", "task"),
        ],
        subagents: [{ subagentId: "s1", status: "running", parentToolCallId: "t1", lastEventAt: 0 }],
        markers: [marker("q1", "question"), marker("q2", "question"), marker("q3", "question")],
        order: ["m1", "q1", "q2", "q3"],
      }),
    );
    expect(rows.slice(0, -1)).toEqual([
      { type: "image-group", id: "ig_ses_1_v1", toolCallIds: ["v1", "v2"], expanded: false },
      { type: "tool", id: "c_b1", toolCallId: "b1", messageId: "m1" },
      { type: "tool", id: "c_t1", toolCallId: "t1", messageId: "m1" },
      { type: "subagents", id: "sa_t1", toolCallId: "t1" },
      { type: "marker-question-group", id: "mqg_q1", markerIds: ["q1", "q2", "q3"] },
    ]);
  });

  it("shows a branch summary message only when no branch marker already tells it", () => {
    const summary = (ts: number) =>
      msg("m1", "system", [{ id: "p0", kind: "fallback", label: "branchSummary", data: { summary: "s" } }], {
        createdAt: ts,
      });
    const branch = marker("b1", "branch", { summary: "s" });
    expect(ids(buildRows(source({ messages: [summary(4)], markers: [branch], order: ["m1", "b1"] })))).toEqual([
      "bs_m1_p0",
      "m_b1",
      "__tail_spacer__",
    ]);
    expect(ids(buildRows(source({ messages: [summary(5)], markers: [branch], order: ["m1", "b1"] })))).toEqual([
      "m_b1",
      "__tail_spacer__",
    ]);
  });

  it("hides an unchanged todo list and writes the change of a changed one", () => {
    const todo = (id: string, ...tasks: Array<[string, string]>) =>
      tool(id, "todo", { args: { todos: tasks.map(([content, status]) => ({ content, status })) } });
    const rows = buildRows(
      source({
        messages: [msg("m1", "assistant", [toolPart("a"), toolPart("b"), toolPart("c"), toolPart("d")])],
        tools: [
          todo("a", ["x", "pending"], ["y", "pending"]),
          todo("b", ["x", "pending"], ["y", "pending"]),
          todo("c", ["x", "completed"], ["y", "pending"]),
          tool("d", "todo", { args: { op: "list" } }),
        ],
      }),
    );
    expect(
      rows.slice(0, -1).map((r) => (r.type === "tool" ? [r.id, r.todo?.delta ?? null, !!r.todo?.summary] : r.id)),
    ).toEqual([
      ["c_a", "建立待办清单（0/2）", false],
      ["c_c", "完成「x」（1/2）", false],
      ["c_d", null, true],
    ]);
  });

  it("folds runs of thinking and tools (not ask, task or todo) into counted groups when collapsed", () => {
    const f: Fixture = {
      verbosity: "collapsed",
      messages: [
        msg("m1", "assistant", [
          { id: "p0", kind: "thinking", text: "t" },
          toolPart("r1"),
          toolPart("g1"),
          toolPart("x1"),
          text("p1", "between"),
          toolPart("b1"),
          toolPart("ask1"),
          toolPart("e1"),
        ]),
      ],
      tools: [
        tool("r1", "read"),
        tool("g1", "glob"),
        tool("x1", "custom"),
        tool("b1", "bash"),
        tool("ask1", "ask"),
        tool("e1", "ast_edit"),
      ],
      open: { g_c_e1: true },
    };
    const zero = { read: 0, run: 0, search: 0, edit: 0, checkpoint: 0, other: 0, thinking: 0 };
    const rows = buildRows(source(f));
    expect(brief(rows)).toEqual([
      ["g_k_m1_p0", ["k_m1_p0", "c_r1", "c_g1", "c_x1"], { ...zero, thinking: 1, read: 1, search: 1, other: 1 }],
      "t_m1_p1",
      ["g_c_b1", ["c_b1"], { ...zero, run: 1 }],
      "c_ask1",
      ["g_c_e1", ["c_e1"], { ...zero, edit: 1 }],
      "__tail_spacer__",
    ]);
    expect(rows.filter((r) => r.type === "group").map((r) => r.type === "group" && r.expanded)).toEqual([
      false,
      false,
      true,
    ]);
    expect(buildRows(source({ ...f, expandAll: true })).every((r) => r.type !== "group" || r.expanded)).toBe(true);
  });

  it("hands back the same row objects while their identity keys hold", () => {
    const cache = createRowCache();
    const f: Fixture = {
      verbosity: "collapsed",
      messages: [msg("m1", "assistant", [toolPart("r1"), text("p1", "a")]), msg("m2", "user", [text("p0", "b")])],
      tools: [tool("r1", "read")],
    };
    const first = cache.settle(buildRows(source(f)));
    const again = cache.settle(buildRows(source(f)));
    expect(again.every((row, i) => row === first[i])).toBe(true);
    f.messages![0] = msg("m1", "assistant", [toolPart("r1"), toolPart("r2"), text("p1", "a")]);
    f.tools!.push(tool("r2", "grep"));
    const grown = cache.settle(buildRows(source(f)));
    expect(grown[0]).not.toBe(first[0]);
    expect(grown.slice(1)).toEqual(first.slice(1));
    expect(grown.slice(1).every((row, i) => row === first[i + 1])).toBe(true);
  });
});

describe("thinking caption", () => {
  it("moves in steps of at least 20 characters, to a sentence end within 40, showing the sentence being written", () => {
    const caption = createThinkingCaption();
    expect(caption("short")).toBe("");
    const first = "先看一下上传模块的入口函数和它的调用方。然后确认分片的边界条件是否正确处理";
    // 20 characters in, the sentence end at index 19 is inside the reach: the caption stops there.
    expect(caption(first)).toBe("先看一下上传模块的入口函数和它的调用方。");
    // Too little new text: no move.
    expect(caption(first + "了")).toBe("先看一下上传模块的入口函数和它的调用方。");
    const longer = first + "，再看重试的次数和间隔是否合理，最后整理一下日志输出的格式和级别";
    const shown = caption(longer);
    // No sentence end within reach: one plain step, from where the last sentence ended.
    expect(shown).toBe(longer.slice(20, 40));
    let run = "";
    for (let n = 10; n <= 300; n += 10) run = caption(longer + "x".repeat(n));
    expect(run.length).toBe(72);
    expect(run.endsWith("x")).toBe(true);
  });
});

describe("busy row text", () => {
  const base: BusyInput = {
    sending: false,
    interactionTitle: null,
    activity: { kind: "working" },
    activityIntent: null,
  };
  it.each<[string, Partial<BusyInput>, string]>([
    [
      "an unconfirmed send comes first",
      { sending: true, interactionTitle: "x", activity: { kind: "compacting" } },
      "工作中…",
    ],
    [
      "a waiting question, its first line cut to 40 characters",
      { interactionTitle: `${"问".repeat(45)}\n第二行`, activity: { kind: "retry", attempt: 2, delayMs: 1500 } },
      `等待你的回答：${"问".repeat(40)}`,
    ],
    ["a waiting approval without title", { interactionTitle: "  " }, "等待你的回答/审批"],
    [
      "a retry, seconds rounded up",
      { activity: { kind: "retry", attempt: 2, delayMs: 1500 }, activityIntent: "读文件" },
      "第 2 次重试，2 秒后",
    ],
    [
      "compaction before the engine's words",
      { activity: { kind: "compacting" }, activityIntent: "读文件" },
      "正在压缩上下文…",
    ],
    [
      "the engine's words before a running tool",
      { activity: { kind: "tool", toolCallId: "c", title: "npm test" }, activityIntent: "读文件" },
      "读文件",
    ],
    ["a running tool", { activity: { kind: "tool", toolCallId: "c", title: "npm test" } }, "正在运行 npm test"],
    ["thinking", { activity: { kind: "thinking" } }, "思考中…"],
    ["generating", { activity: { kind: "generating" } }, "生成中…"],
    ["else working", {}, "工作中…"],
  ])("%s", (_name, input, text) => expect(busyText({ ...base, ...input })).toBe(text));

  it.each([
    ["the attempt alone", { attempt: 1, delayMs: 0 }, "第 1 次重试"],
    [
      "with the engine's reason",
      { attempt: 2, delayMs: 0, error: { message: " 429 too many " } },
      "第 2 次重试 · 429 too many",
    ],
    [
      "a switch to a fallback model",
      { attempt: 3, delayMs: 0, error: "overloaded", fromModel: "big", toModel: "small" },
      "第 3 次重试 · overloaded · 已切换到备用模型 · big → small",
    ],
    [
      "a fallback whose source is unknown",
      { attempt: 1, delayMs: 0, toModel: "small", fromModel: 7 },
      "第 1 次重试 · 已切换到备用模型 · small",
    ],
  ])("retry banner: %s", (_name, banner, text) => expect(retryBannerText(banner)).toBe(text));
});
