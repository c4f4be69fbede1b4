import { describe, expect, it } from "vitest";
import { AgentApiError } from "../services/agent/errors";
import { createFakeClock } from "../test-support/fakeClock";
import { scriptedClient, sessionHarness, texts } from "../test-support/sessionHarness";
import { GAP_RETRY_MS, SYNCING_DELAY_MS } from "./loading";
import { REALTIME_REQUEST_TIMEOUT_MS, createRealtimeRequests } from "./realtimeRequest";

// How the store reads the engine: time-outs, stale cursors, failed loads retried every 20 s,
// reconcile that the engine may lack, and one run at a time with merged follow-ups.

const T0 = 1_700_000_000_000;
const msg = (n: number, role = n % 2 ? "assistant" : "user") => ({
  id: `m${n}`,
  role,
  createdAt: T0 + n * 1000,
  parts: [{ id: `m${n}_p`, kind: "text", text: `text ${n}` }],
});
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => msg(from + i));
const apiError = (status: number, code: string) => new AgentApiError(status, { code, message: code });

/** An engine history in message-event mode: cursors are "c<epoch>:<index>", stale after a new epoch. */
function history(total: number) {
  let messages = range(0, total);
  let epoch = 1;
  const getMessages = (_id: string, page: { cursor?: string; limit?: number; after?: string } = {}) => {
    const limit = page.limit ?? 50;
    if (page.after !== undefined) {
      const at = messages.findIndex((m) => m.id === page.after);
      return { messages: messages.slice(at + 1, at + 1 + limit) };
    }
    let end = messages.length;
    if (page.cursor) {
      const [cursorEpoch, index] = page.cursor.slice(1).split(":").map(Number);
      if (cursorEpoch !== epoch) throw apiError(409, "stale_cursor");
      end = index;
    }
    const start = Math.max(0, end - limit);
    return { messages: messages.slice(start, end), ...(start > 0 ? { nextCursor: `c${epoch}:${start}` } : {}) };
  };
  return {
    getMessages,
    compact(keepFrom: number) {
      messages = messages.slice(keepFrom);
      epoch += 1;
    },
    get ids() {
      return messages.map((m) => m.id);
    },
  };
}

const pageCalls = (calls: { op: string; args: unknown[] }[]) =>
  calls.filter((c) => c.op === "getMessages").map((c) => c.args[1]);

describe("the request wrapper", () => {
  it("aborts a request after 15 s with its label in the text, and everything on dispose", async () => {
    const clock = createFakeClock();
    const requests = createRealtimeRequests(clock);
    const signals: AbortSignal[] = [];
    const hang = (signal: AbortSignal) => (signals.push(signal), new Promise<never>(() => undefined));
    const slow = requests.run("messages:gap-last", hang);
    const caught = slow.catch((e: Error) => e);
    await clock.advance(REALTIME_REQUEST_TIMEOUT_MS - 1);
    expect(requests.running).toBe(1);
    await clock.advance(1);
    const error = await caught;
    expect([error.name, error.message]).toEqual([
      "RealtimeRequestTimeoutError",
      "messages:gap-last timed out after 15000ms",
    ]);
    expect(signals[0].aborted).toBe(true);

    const other = requests.run("reconcile:full", hang).catch((e: Error) => e);
    requests.abortAll();
    const disposed = await other;
    expect([disposed.name, disposed.message]).toEqual(["AbortError", "session store disposed"]);
    await expect(requests.run("later", hang)).rejects.toThrow("session store disposed");
  });
});

describe("stale cursors", () => {
  it.each([
    ["an older page", "messages:older"],
    ["a gap sync", "messages:gap"],
  ])(
    "after %s answers 409 the newest pages are read again until they cover what the store shows",
    async (_name, what) => {
      const engine = history(120);
      const { client, calls, answers } = scriptedClient({ getMessages: engine.getMessages });
      const { store } = sessionHarness(client);
      await store.loadInitial();
      await store.loadOlder();
      expect(texts(store)).toHaveLength(80);
      engine.compact(10);
      calls.length = 0;
      if (what === "messages:older") expect(await store.loadOlder()).toBe(true);
      else {
        // A gap sync after a message the engine no longer knows is told the same.
        answers.getMessages = (id: string, page: { after?: string }) => {
          if (page.after) throw apiError(409, "stale_cursor");
          return engine.getMessages(id, page);
        };
        expect(await store.syncGap(false, "gap")).toBe(true);
      }
      // Newest page, then back until at least the 80 messages shown are covered again.
      expect(pageCalls(calls)).toEqual([
        what === "messages:older" ? { cursor: "c1:40", limit: 50 } : { after: "m119", limit: 200 },
        { limit: 30 },
        { cursor: "c2:80", limit: 50 },
      ]);
      expect(store.timeline().map((e) => e.id)).toEqual(engine.ids.slice(-80));
      expect(store.nextCursor()).toBe("c2:30");
    },
  );

  it("while the session is busy the gap stays open instead of re-paging", async () => {
    const engine = history(60);
    const { client, calls } = scriptedClient({ getMessages: engine.getMessages });
    const { store } = sessionHarness(client);
    await store.loadInitial();
    store.applyEvent({ type: "session.status", sessionId: "s1", data: { status: "busy", turnStartedAt: T0 } });
    engine.compact(5);
    calls.length = 0;
    expect(await store.loadOlder()).toBe(false);
    expect(pageCalls(calls)).toEqual([{ cursor: "c1:30", limit: 50 }]);
  });
});

describe("failed loads", () => {
  it("set the gap flag, show syncing after 800 ms, and are retried every 20 s until they succeed", async () => {
    let failures = 2;
    const engine = history(10);
    const { client, calls } = scriptedClient({
      getMessages: (...args: Parameters<typeof engine.getMessages>) => {
        if (failures > 0) {
          failures -= 1;
          throw apiError(503, "engine_unavailable");
        }
        return engine.getMessages(...args);
      },
      getReconcile: () => ({ asOf: T0, busy: false }),
    });
    const { store, clock } = sessionHarness(client);
    await store.loadInitial();
    expect(texts(store)).toEqual([]);
    const reconciles = () => calls.filter((c) => c.op === "getReconcile").map((c) => c.args[1]);

    await clock.advance(GAP_RETRY_MS - 1);
    expect(reconciles()).toEqual([]);
    // The retry's own sync fails too: "syncing" shows once it takes 800 ms, the next retry follows.
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const original = client.getMessages;
    client.getMessages = async (...args) => (await gate, original(...args));
    await clock.advance(1);
    expect(reconciles()).toEqual(["full"]);
    expect(store.syncing()).toBe(false);
    await clock.advance(SYNCING_DELAY_MS);
    expect(store.syncing()).toBe(true);
    release();
    await clock.settle();
    expect(store.syncing()).toBe(false);
    expect(texts(store)).toEqual([]);

    client.getMessages = original;
    await clock.advance(GAP_RETRY_MS);
    expect(reconciles()).toEqual(["full", "full"]);
    expect(texts(store)).toHaveLength(10);
    // Healed: no further retries.
    await clock.advance(GAP_RETRY_MS * 3);
    expect(reconciles()).toEqual(["full", "full"]);
  });
});

describe("reconcile", () => {
  it("an engine without it (404) keeps working with gap syncs only", async () => {
    const engine = history(5);
    const { client, calls } = scriptedClient({
      getMessages: engine.getMessages,
      getReconcile: () => {
        throw apiError(404, "not_found");
      },
    });
    const { store } = sessionHarness(client);
    await store.loadInitial();
    expect(await store.reconcile("full")).toBe(true);
    expect(await store.reconcile("light")).toBe(true);
    expect(await store.recoverRealtimeState()).toBe(true);
    expect(calls.filter((c) => c.op === "getReconcile")).toHaveLength(1);
    expect(texts(store)).toHaveLength(5);
  });

  it("runs one at a time; calls meanwhile share one follow-up, full if any asked for full", async () => {
    const answers: Array<(value: unknown) => void> = [];
    const { client, calls } = scriptedClient({ getReconcile: () => new Promise((resolve) => answers.push(resolve)) });
    const { store, clock } = sessionHarness(client);
    const first = store.reconcile("light");
    const second = store.reconcile("light");
    const third = store.reconcile("full");
    expect(second).toBe(third);
    await clock.settle();
    answers[0]({ asOf: T0 });
    await first;
    await clock.settle();
    answers[1]({ asOf: T0 + 1 });
    await third;
    expect(calls.filter((c) => c.op === "getReconcile").map((c) => c.args[1])).toEqual(["light", "full"]);
  });

  it("takes an answer only when newer than the last status, and never over a queue change made meanwhile", async () => {
    let answer!: (value: unknown) => void;
    const { client } = scriptedClient({ getReconcile: () => new Promise((resolve) => (answer = resolve)) });
    const { store, clock } = sessionHarness(client);
    const run = store.reconcile("light");
    await clock.settle();
    store.applyEvent({ type: "queue.updated", sessionId: "s1", ts: T0 + 5, data: { steering: 1, followUp: 0 } });
    store.applyEvent({
      type: "session.status",
      sessionId: "s1",
      ts: T0 + 5,
      data: { status: "busy", turnStartedAt: T0 + 5 },
    });
    answer({
      asOf: T0 + 10,
      busy: false,
      queue: { steering: 0, followUp: 3 },
      subagents: [{ subagentId: "sa", status: "running" }],
    });
    await run;
    expect(store.busy()).toBe(false);
    expect(store.queue()).toMatchObject({ steering: 1, followUp: 0 });
    expect(store.subagentList().map((s) => s.subagentId)).toEqual(["sa"]);

    const late = store.reconcile("light");
    await clock.settle();
    store.applyEvent({
      type: "session.status",
      sessionId: "s1",
      ts: T0 + 30,
      data: { status: "busy", turnStartedAt: T0 + 30 },
    });
    answer({ asOf: T0 + 20, busy: false });
    await late;
    expect(store.busy()).toBe(true);
  });
});
