import { describe, expect, it } from "vitest";
import { type Harness, scriptedClient, sessionHarness, texts } from "../test-support/sessionHarness";
import { MAX_PENDING_FRAMES } from "./viewProjection";

// The store's two intakes (the session view and the message-event fallback) over the edge cases
// that break them: frames lost, repeated, late or from an older epoch, and pages that arrive after
// the events that overtook them.

const T0 = 1_700_000_000_000;
let clock = 0;
const message = (id: string, role: "user" | "assistant", text: string, extra: Record<string, unknown> = {}) => ({
  id,
  role,
  createdAt: T0 + ++clock * 1000,
  parts: [{ id: `${id}_p`, kind: "text", text }],
  ...extra,
});
const item = (m: ReturnType<typeof message>, contentVersion: number, ordinal: number, streaming = false) => ({
  message: m,
  contentVersion,
  ordinal,
  streaming,
});
const frame = (kind: string, revision: number, fields: Record<string, unknown> = {}, epoch = "e1") => ({
  version: 1,
  boot: "b1",
  epoch,
  revision,
  kind,
  ...fields,
});
const event = (type: string, data: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  type,
  sessionId: "s1",
  workspace: "/w",
  data,
  ...extra,
});
const viewEvent = (f: Record<string, unknown>) => event(f.kind === "delta" ? "session.view.delta" : "session.view", f);

const a = message("a", "user", "hello");
const b = message("b", "assistant", "Hello there");
const c = message("c", "user", "next");

async function loaded(page: Record<string, unknown>, more: Parameters<typeof scriptedClient>[0] = {}) {
  let lastPage = page;
  const scripted = scriptedClient({ getMessages: () => lastPage, ...more });
  const h = sessionHarness(scripted.client);
  await h.store.loadInitial();
  return { ...h, calls: scripted.calls, setLastPage: (next: Record<string, unknown>) => (lastPage = next) };
}

const recovers = (calls: { op: string; args: unknown[] }[]) => calls.filter((c) => c.op === "getMessages").length - 1;

describe("view mode", () => {
  type Case = {
    name: string;
    frames: Record<string, unknown>[];
    /** The last page a recovery finds. */
    recovery?: Record<string, unknown>;
    texts: string[];
    recoveries: number;
  };
  const start = frame("snapshot", 1, { items: [item(a, 1, 1), item(b, 1, 2, true)] });
  const cases: Case[] = [
    {
      name: "a delta that overlaps the shown text with other characters asks for the last page and corrupts nothing",
      frames: [frame("delta", 1, { messageId: "b", partId: "b_p", offset: 6, delta: "thXre!", contentVersion: 2 })],
      texts: ["hello", "Hello there"],
      recoveries: 1,
    },
    {
      name: "repeated and overlapping deltas add only their new tail",
      frames: [
        frame("delta", 1, { messageId: "b", partId: "b_p", offset: 6, delta: "there, fri", contentVersion: 2 }),
        frame("delta", 1, { messageId: "b", partId: "b_p", offset: 6, delta: "there, fri", contentVersion: 2 }),
        frame("delta", 1, { messageId: "b", partId: "b_p", offset: 13, delta: "friend", contentVersion: 3 }),
      ],
      texts: ["hello", "Hello there, friend"],
      recoveries: 0,
    },
    {
      name: "a change after a gap is held, and the recovering snapshot replays it",
      frames: [
        frame("change", 3, { prevRevision: 2, items: [item(message("d", "assistant", "after the gap"), 1, 4)] }),
      ],
      recovery: { view: frame("snapshot", 2, { items: [item(a, 1, 1), item(b, 2, 2), item(c, 1, 3)] }) },
      texts: ["hello", "Hello there", "next", "after the gap"],
      recoveries: 1,
    },
    {
      name: "a snapshot of a new epoch retires the old one: its late change is ignored",
      frames: [
        frame("snapshot", 1, { items: [item(c, 1, 1)] }, "e2"),
        frame("change", 2, { prevRevision: 1, items: [item(message("x", "assistant", "stale"), 1, 9)] }, "e1"),
      ],
      texts: ["next"],
      recoveries: 0,
    },
    {
      name: "a reset for a new epoch waits for that epoch's snapshot; frames of another view meanwhile are ignored",
      frames: [frame("reset", 0, {}, "e2"), frame("snapshot", 5, { items: [item(a, 9, 1)] }, "e1")],
      recovery: { view: frame("snapshot", 0, { items: [item(c, 1, 1)] }, "e2") },
      texts: ["next"],
      recoveries: 1,
    },
    {
      name: "an older change of the current view, and a change that repeats one, are ignored",
      frames: [
        frame("change", 2, { prevRevision: 1, items: [item(c, 1, 3)] }),
        frame("change", 2, { prevRevision: 1, items: [item(message("y", "assistant", "dup"), 1, 4)] }),
        frame("change", 1, { prevRevision: 0, items: [item(message("z", "assistant", "old"), 1, 5)] }),
      ],
      texts: ["hello", "Hello there", "next"],
      recoveries: 0,
    },
    {
      name: "an item replacing its streaming predecessor takes its place; a removed id never returns",
      frames: [
        frame("change", 2, {
          prevRevision: 1,
          items: [item(message("b2", "assistant", "Hello there!", { previousMessageId: "b" }), 1, 2)],
        }),
        frame("change", 3, { prevRevision: 2, removed: ["a"] }),
        frame("change", 4, { prevRevision: 3, items: [item(a, 5, 1), item(b, 5, 2)] }),
      ],
      texts: ["Hello there!"],
      recoveries: 0,
    },
  ];

  it.each(cases)("$name", async ({ frames, recovery, texts: expected, recoveries }) => {
    const h = await loaded({ view: start });
    if (recovery) h.setLastPage(recovery);
    for (const f of frames) h.store.applyEvent(viewEvent(f));
    // Syncing shows from the frame that lost the step until the recovery's page is in.
    expect(h.store.syncing()).toBe(recoveries > 0);
    await h.clock.settle();
    h.frames.run();
    expect(texts(h.store)).toEqual(expected);
    expect(recovers(h.calls)).toBe(recoveries);
    expect(h.store.syncing()).toBe(false);
  });

  it.each([
    ["256 frames waiting for their predecessor are all replayed", MAX_PENDING_FRAMES, 2 + MAX_PENDING_FRAMES],
    ["a 257th empties the list, so the recovery replays none", MAX_PENDING_FRAMES + 1, 2],
  ])("%s", async (_name, count, shown) => {
    const h = await loaded({ view: start });
    h.setLastPage({ view: frame("snapshot", 2, { items: [item(a, 1, 1)] }) });
    for (let r = 3; r < 3 + count; r++) {
      h.store.applyEvent(
        viewEvent(frame("change", r, { prevRevision: r - 1, items: [item(message(`m${r}`, "assistant", "x"), 1, r)] })),
      );
    }
    await h.clock.settle();
    expect(texts(h.store)).toHaveLength(shown);
  });

  it.each([
    ["frames whose JSON fits in 4,194,304 characters wait", 20_000, ["h", "H", "Y", "Z"]],
    ["one that would make the list longer empties it", 2_500_000, ["h", "H"]],
  ])("%s", async (_name, second, expected) => {
    const h = await loaded({ view: start });
    h.setLastPage({ view: frame("snapshot", 2, { items: [item(a, 1, 1)] }) });
    const huge = (text: string, length: number) => text.repeat(length);
    h.store.applyEvent(
      viewEvent(
        frame("change", 4, { prevRevision: 3, items: [item(message("z", "assistant", huge("Z", 2_500_000)), 1, 4)] }),
      ),
    );
    h.store.applyEvent(
      viewEvent(
        frame("change", 3, { prevRevision: 2, items: [item(message("y", "assistant", huge("Y", second)), 1, 3)] }),
      ),
    );
    await h.clock.settle();
    expect(texts(h.store).map((t) => t.slice(0, 1))).toEqual(expected);
  });
});

describe("message-event mode", () => {
  it("a history page that arrives after a newer message end does not roll the message back", async () => {
    const early = message("b", "assistant", "Hel", { createdAt: b.createdAt });
    const h = await loaded({ messages: [a, early] });
    let release!: (page: unknown) => void;
    h.setLastPage(new Promise((resolve) => (release = resolve)) as never);
    // The gap sync's page is on its way when the final message arrives.
    const sync = h.store.syncGap(true, "gap");
    h.store.applyEvent(event("message.end", { message: b }));
    release({ messages: [a, early] });
    await sync;
    expect(texts(h.store)).toEqual(["hello", "Hello there"]);
  });
});

describe("tool and subagent records", () => {
  const reading = message("b", "assistant", "reading", {
    parts: [{ id: "pt_t1", kind: "tool", toolCallId: "t1" }],
  });
  const running = {
    tools: [{ toolCallId: "t1", tool: "task", status: "running", messageId: "b", startedAt: T0 }],
    subagents: [{ subagentId: "sa1", parentToolCallId: "t1", status: "running", task: "look" }],
  };
  const histories = [
    ["view", { view: frame("snapshot", 1, { items: [item(a, 1, 1), item(reading, 1, 2, true)], busy: true }) }],
    ["message-event", { messages: [a, reading], busy: true }],
  ] as const;
  const ends = [
    [
      "a tool's end",
      event("tool.end", { toolCallId: "t1", tool: "task", status: "success", result: "ok" }),
      (h: Harness) => expect(h.store.getTool("t1")).toMatchObject({ status: "success", result: "ok" }),
    ],
    [
      "a subagent's end",
      event("subagent.end", { subagentId: "sa1", status: "completed" }),
      (h: Harness) => expect(h.store.subagentList()).toMatchObject([{ subagentId: "sa1", status: "done" }]),
    ],
  ] as const;

  const cases = histories.flatMap(([mode, history]) =>
    ends.map(([what, end, check]) => [mode, what, { ...history, ...running }, end, check] as const),
  );
  it.each(cases)("a %s page asked while it ran does not take back %s", async (_mode, _what, page, end, check) => {
    const h = await loaded(page);
    let release!: (page: unknown) => void;
    h.setLastPage(new Promise((resolve) => (release = resolve)) as never);
    const sync = h.store.syncGap(true, "gap");
    h.store.applyEvent(end);
    release(page);
    await sync;
    check(h);
  });
});
