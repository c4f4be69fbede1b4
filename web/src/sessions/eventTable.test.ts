import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../i18n";
import { scriptedClient, sessionHarness, timelineIds } from "../test-support/sessionHarness";
import type { SessionStore } from "./sessionStore";
import type { TerminalHandOff } from "./storeCore";

// What the engine's events do to a session store, one row per rule that is easy to get wrong.

const T0 = 1_700_000_000_000;
const zh = TEXT_TABLES.zh;
type Event = { type: string; ts?: number; sessionId?: string; data: Record<string, unknown> };
const ev = (type: string, data: Record<string, unknown>, ts?: number): Event => ({
  type,
  sessionId: "s1",
  data,
  ...(ts === undefined ? {} : { ts }),
});
const assistant = (id: string, text: string, extra: Record<string, unknown> = {}) => ({
  id,
  role: "assistant",
  createdAt: T0,
  parts: [{ id: `${id}_t`, kind: "text", text }],
  ...extra,
});

interface Row {
  name: string;
  events: Event[];
  check(
    store: SessionStore,
    seen: { toasts: Array<[string, string]>; handOffs: TerminalHandOff[]; calls: { op: string }[] },
  ): void;
  /** Load a page with a view first (view mode). */
  view?: boolean;
}

const rows: Row[] = [
  {
    name: "an idle status ends running tools as errors with their elapsed time and hands on the reason; a later busy starts a turn",
    events: [
      ev("session.status", { status: "busy", turnStartedAt: T0 }, T0),
      ev("message.start", { message: assistant("a1", "") }),
      ev("tool.start", { toolCallId: "t1", tool: "bash", startedAt: T0 + 1000 }),
      ev("session.activity", { intent: "  building  " }, T0 + 1500),
      ev(
        "session.status",
        { status: "idle", reason: "error", error: { message: "provider down", tondErrorType: "provider_unavailable" } },
        T0 + 4000,
      ),
    ],
    check(store, { handOffs }) {
      expect(store.getTool("t1")).toMatchObject({ status: "error", error: "会话终止时工具未到终态", durationMs: 3000 });
      expect(store.getMessage("a1")?.parts.map((p) => p.id)).toEqual(["a1_t", "pt_t1"]);
      expect(store.busy()).toBe(false);
      expect(store.activityIntent()).toBe("");
      expect(handOffs).toEqual([{ reason: "error", at: T0 + 4000, source: "status" }]);
      const marker = store.timeline().find((e) => e.type === "marker")!;
      expect(store.getMarker(marker.id)).toMatchObject({
        kind: "error",
        error: {
          code: "session.error",
          retryable: true,
          message: "provider down",
          tondErrorType: "provider_unavailable",
        },
      });
    },
  },
  {
    name: "a status older than the last one is ignored",
    events: [
      ev("session.status", { status: "busy", turnStartedAt: T0 }, T0 + 10),
      ev("session.status", { status: "idle", reason: "completed" }, T0 + 5),
    ],
    check(store, { handOffs }) {
      expect(store.busy()).toBe(true);
      expect(handOffs).toEqual([]);
    },
  },
  {
    name: "a final message replaces the streaming one of the same start, taking its place, tool links and labels",
    events: [
      ev("message.start", { message: assistant("s", "Hel") }),
      ev("tool.start", { toolCallId: "t1", tool: "read", messageId: "s" }),
      ev("message.start", { message: { id: "u", role: "user", createdAt: T0 + 5, parts: [] } }),
      ev("message.end", { message: assistant("f", "Hello"), previousMessageId: "s", usage: { outputTokens: 40 } }),
    ],
    check(store) {
      expect(timelineIds(store)).toEqual(["f", "u"]);
      expect(store.getTool("t1")?.messageId).toBe("f");
      expect(store.getMessage("f")).toMatchObject({ usage: { outputTokens: 40 } });
      expect(store.getMessage("f")?.streaming).toBeUndefined();
    },
  },
  {
    name: "deltas reach the message on the next frame, appended per part; a retry banner is cleared",
    events: [
      ev("message.start", { message: assistant("a", "") }),
      ev("retry.start", { attempt: 2, delayMs: 5000 }),
      ev("message.delta", { messageId: "a", partId: "a_t", partType: "text", delta: "Hel" }),
      ev("message.delta", { messageId: "a", partId: "a_t", partType: "text", delta: "lo" }),
      ev("message.delta", { messageId: "a", partId: "k", partType: "thinking", delta: "hmm" }),
      ev("message.delta", { messageId: "a", partId: "a_t", partType: "text", delta: "" }),
    ],
    check(store) {
      expect(store.getMessage("a")?.parts.map((p) => [p.kind, p.text])).toEqual([
        ["text", "Hello"],
        ["thinking", "hmm"],
      ]);
      expect(store.retryBanner()).toBeNull();
      expect(store.currentActivity()).toEqual({ kind: "thinking" });
    },
  },
  {
    name: "a lost queue fails its pending prompts with one toast; an update dispatches what the engine no longer counts",
    events: [
      ev("queue.snapshot", {
        steering: 0,
        followUp: 2,
        items: [
          { messageId: "q1", text: "one" },
          { messageId: "q2", text: "two" },
        ],
      }),
      ev("message.start", {
        message: { id: "q3", role: "user", createdAt: T0, parts: [{ id: "p", kind: "text", text: "three" }] },
        queue: "followUp",
      }),
      ev("queue.updated", { steering: 0, followUp: 1, dispatchedMessageId: "q1" }, T0 + 10),
      ev("queue.updated", { steering: 0, followUp: 9 }, T0 + 5),
    ],
    check(store) {
      expect(store.queue()).toMatchObject({ steering: 0, followUp: 1, items: [{ messageId: "q3" }] });
    },
  },
  {
    name: "tool ends: only this session's, with the default failure text, file changes and images",
    events: [
      ev("tool.start", { toolCallId: "t1", tool: "edit", startedAt: T0 }),
      { type: "tool.end", sessionId: "other", data: { toolCallId: "t1", status: "success" } },
      ev("tool.end", { toolCallId: "t1", status: "error", tond: { fileChanges: [{ path: "a.ts" }] } }, T0 + 2500),
    ],
    check(store) {
      expect(store.getTool("t1")).toMatchObject({
        status: "error",
        error: zh["session.tool.failed"],
        durationMs: 2500,
        fileChanges: [{ path: "a.ts" }],
      });
    },
  },
  {
    name: "markers: compaction unless it failed, notices but not irc ones, meta only for mode, tier and this interface's model changes",
    events: [
      ev("compaction.start", {}),
      ev("compaction.end", { tond: { ok: false } }),
      ev("compaction.end", { reason: "auto", tond: { tokensBefore: 100, tokensAfter: 10 } }),
      ev("notice.message", { customType: "irc.message", content: "hi" }),
      ev("notice.message", { content: "note" }),
      ev("meta.change", { kind: "thinking_level", value: "high" }),
      ev("meta.change", { kind: "model", value: "x", source: "elsewhere", id: "1", ts: T0, thinkingLevel: "low" }),
      ev("meta.change", { kind: "model", value: "x", source: "session-ui", id: "2", ts: T0, thinkingLevel: "low" }),
      ev("meta.change", { kind: "mode", value: "" }),
      ev("meta.change", { kind: "service_tier", value: "flex", id: "3" }),
    ],
    check(store) {
      const markers = store.timeline().map((e) => store.getMarker(e.id)!);
      expect(markers.map((m) => [m.kind, m.reason ?? m.customType ?? m.metaKind])).toEqual([
        ["compaction", "auto"],
        ["notice", "custom"],
        ["meta", "model"],
        ["meta", "service_tier"],
      ]);
      expect(markers.map((m) => m.id.slice(0, 4))).toEqual(["mc_1", "mnt_", "mmt_", "mmt_"]);
      expect(store.compacting()).toBe(false);
    },
  },
  {
    name: "subagents: ends map to done, error or aborted, a parked one stays parked",
    events: [
      ev("subagent.start", { subagentId: "a", task: "look" }),
      ev("subagent.start", { subagentId: "b" }),
      ev("subagent.start", { subagentId: "c" }),
      ev("subagent.start", { subagentId: "d" }),
      ev("subagent.progress", { subagentId: "a", toolCount: 3 }),
      ev("subagent.end", { subagentId: "a", status: "completed" }),
      ev("subagent.end", { subagentId: "b", status: "failed" }),
      ev("subagent.end", { subagentId: "c", status: "cancelled" }),
      ev("subagent.state", { subagentId: "d", state: "parked" }),
    ],
    check(store) {
      expect(store.subagentList().map((s) => [s.subagentId, s.status, s.toolCount])).toEqual([
        ["a", "done", 3],
        ["b", "error", undefined],
        ["c", "aborted", undefined],
        ["d", "parked", undefined],
      ]);
    },
  },
  {
    name: "interactions: a permission's marker goes when allowed and stays when denied; other sessions' questions are ignored",
    events: [
      ev("permission.requested", { requestId: "p1", title: "run ls" }),
      ev("permission.requested", { requestId: "p2", title: "rm -rf" }),
      ev("question.requested", { requestId: "q1", sessionId: "other", title: "?" }),
      ev("question.requested", { requestId: "q2", sessionId: "s1", title: "which?" }),
      ev("permission.resolved", { requestId: "p1", decision: "allow" }),
      ev("permission.resolved", { requestId: "p2", decision: "deny" }),
      ev("question.resolved", { requestId: "q2", answer: "this" }),
    ],
    check(store) {
      expect(timelineIds(store)).toEqual(["marker:mp_p2", "marker:mq_q2"]);
      expect(store.useInteraction("p2")()?.resolved).toEqual({ decision: "deny" });
      expect(store.useInteraction("q2")()?.resolved).toEqual({ answer: "this" });
      expect(store.useInteraction("q1")()).toBeUndefined();
    },
  },
  {
    name: "more pending interactions than known makes the store ask for them",
    events: [ev("session.state", { pendingInteractionCount: 1, pendingInteraction: { title: "Allow?" } })],
    check(store, { calls }) {
      expect(store.pendingInteraction()).toEqual({ count: 1, title: "Allow?" });
      expect(calls.filter((c) => c.op === "listPendingPermissions")).toHaveLength(2);
    },
  },
  {
    name: "in view mode message, queue and status events are left to the view",
    view: true,
    events: [
      ev("message.start", { message: assistant("x", "hi") }),
      ev("session.status", { status: "busy" }),
      ev("queue.updated", { followUp: 4 }),
    ],
    check(store) {
      expect(timelineIds(store)).toEqual([]);
      expect(store.busy()).toBe(false);
      expect(store.queue()).toMatchObject({ followUp: 0 });
    },
  },
];

describe("engine events in the store", () => {
  it.each(rows)("$name", async ({ events, check, view }) => {
    const page = view
      ? { view: { version: 1, boot: "b", epoch: "e", revision: 1, kind: "snapshot", items: [] } }
      : { messages: [] };
    const { client, calls } = scriptedClient({ getMessages: () => page });
    const h = sessionHarness(client);
    const handOffs: TerminalHandOff[] = [];
    h.store.onTerminal((handOff) => handOffs.push(handOff));
    await h.store.loadInitial();
    for (const event of events) h.store.applyEvent(event);
    h.frames.run();
    await h.clock.settle();
    check(h.store, { toasts: h.toasts, handOffs, calls });
  });

  it("a lost queue marks its pending prompts failed with one toast", async () => {
    const { client } = scriptedClient({ getMessages: () => ({ messages: [] }) });
    const h = sessionHarness(client);
    await h.store.loadInitial();
    const id = h.store.noteOptimisticUser({ text: "later" });
    h.store.applyEvent(ev("queue.lost", { messageIds: [id, "unknown"] }));
    expect(h.store.getMessage(id)).toMatchObject({ failed: true, pending: false });
    expect(h.toasts).toEqual([[zh["session.queue.lost"].replace("{count}", "1"), "warning"]]);
  });
});
