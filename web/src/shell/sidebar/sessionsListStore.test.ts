import { createRoot } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import type { TextStorage } from "../../native/storage";
import { createFakeClock } from "../../test-support/fakeClock";
import { type SessionsListStore, createSessionsListStore } from "./sessionsListStore";

// The list's loads on virtual time against a client whose answers the test releases by hand.

interface Call {
  query?: string;
  signal?: AbortSignal;
  answer(sessions: unknown[]): void;
  fail(): void;
}

const HOUR = 3_600_000;

function memoryStorage(): TextStorage {
  const data = new Map<string, string>();
  return { readText: (key) => data.get(key), writeText: (key, value) => void data.set(key, value) };
}

function setup() {
  const clock = createFakeClock();
  const calls: Call[] = [];
  const visible: string[][] = [];
  const record = (id: string, workspace: string, extra: Record<string, unknown> = {}) => ({
    id,
    title: id,
    status: "idle",
    workspace,
    createdAt: clock.now() - HOUR,
    updatedAt: clock.now() - HOUR,
    ...extra,
  });
  let dispose!: () => void;
  const store = createRoot((d) => {
    dispose = d;
    return createSessionsListStore({
      clock,
      storage: memoryStorage(),
      workspace: () => ({ current: "/w/a", recents: [], meta: {} }),
      onVisibleWorkspaces: (paths) => visible.push(paths),
      client: {
        listSessions: (query, opts) =>
          new Promise((resolve, reject) => {
            calls.push({
              query: query.query,
              signal: opts.signal,
              answer: (sessions) => resolve({ sessions }),
              fail: () => reject(new Error("down")),
            });
          }),
        patchSession: async (id, fields) => record(id, "/w/a", fields),
        deleteSession: async () => undefined,
      },
    });
  });
  cleanups.push(() => {
    store.dispose();
    dispose();
  });
  return { clock, calls, visible, store, record };
}

const cleanups: Array<() => void> = [];
afterEach(() => cleanups.splice(0).forEach((f) => f()));

const ids = (store: SessionsListStore) => store.sessions().map((s) => s.id);

describe("sessions list loading", () => {
  it("reuses the frame's prefetch within 30 s and asks again after that", async () => {
    const { clock, calls, store, record } = setup();
    store.prefetch();
    await clock.advance(29_000);
    const first = store.load();
    expect(calls).toHaveLength(1);
    calls[0].answer([record("s1", "/w/a")]);
    await first;
    expect(ids(store)).toEqual(["s1"]);

    store.prefetch();
    await clock.advance(30_001);
    void store.load();
    expect(calls).toHaveLength(3);
  });

  it("asks afresh when the prefetch failed", async () => {
    const { clock, calls, store, record } = setup();
    store.prefetch();
    calls[0].fail();
    await clock.settle();
    const load = store.load();
    expect(calls).toHaveLength(2);
    calls[1].answer([record("s1", "/w/a")]);
    await load;
    expect(ids(store)).toEqual(["s1"]);
  });

  it("joins a load of the same query, aborts another, and only the newest writes", async () => {
    const { clock, calls, store, record } = setup();
    const a = store.load("x");
    expect(store.load("x")).toBe(a);
    expect(calls).toHaveLength(1);
    const b = store.load("y");
    expect(calls[0].signal?.aborted).toBe(true);
    calls[1].answer([record("from-y", "/w/a")]);
    calls[0].answer([record("from-x", "/w/a")]);
    await Promise.all([a, b]);
    await clock.settle();
    expect(ids(store)).toEqual(["from-y"]);
  });

  it("retries a failed load after 1, 2, 4 ... s up to 30 s, and a success starts over", async () => {
    const { clock, calls, store, record } = setup();
    void store.load();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = calls.length;
      calls.at(-1)!.fail();
      let waited = 0;
      while (calls.length === before) {
        await clock.advance(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    calls.at(-1)!.answer([record("s", "/w/a")]);
    await clock.settle();
    void store.load("q");
    calls.at(-1)!.fail();
    await clock.advance(999);
    const before = calls.length;
    await clock.advance(1);
    expect(calls.length).toBe(before + 1);
  });

  it("freezes the groups at every unfiltered load and tells which workspaces are visible", async () => {
    const { clock, calls, visible, store, record } = setup();
    void store.load();
    calls[0].answer([
      record("s1", "/w/b"),
      record("s2", "/w/a"),
      record("old", "/w/old", { updatedAt: 0 + clock.now() - 400 * HOUR }),
    ]);
    await clock.settle();
    expect(visible).toEqual([["/w/a", "/w/b"]]);
    expect(
      store
        .rows()
        .map((row) => (row.kind === "workspace" ? row.path : row.kind === "session" ? row.session.id : row.kind)),
    ).toEqual(["/w/a", "s2", "/w/b", "s1"]);
    // A session created since the freeze lands in its group; a new group waits for the next load.
    store.applyEvent({ type: "session.created", ts: clock.now(), data: record("s3", "/w/new") });
    store.applyEvent({ type: "session.created", ts: clock.now(), data: record("s4", "/w/b") });
    expect(
      store
        .rows()
        .filter((row) => row.kind === "workspace")
        .map((row) => row.kind === "workspace" && row.path),
    ).toEqual(["/w/a", "/w/b"]);
  });

  it("with a query: lists flat with pinned first, reloads on created and updated, drops foreign statuses", async () => {
    const { clock, calls, store, record } = setup();
    store.search("fix");
    await clock.advance(300);
    expect(calls.map((c) => c.query)).toEqual(["fix"]);
    calls[0].answer([
      record("a", "/w/a", { updatedAt: 1 }),
      record("b", "/w/b", { updatedAt: 2 }),
      record("c", "/w/a", { updatedAt: 3 }),
    ]);
    await clock.settle();
    store.marks.togglePin("a");
    store.marks.togglePin("c");
    expect(store.rows().map((row) => row.kind === "session" && row.session.id)).toEqual(["c", "a", "b"]);

    store.applyEvent({ type: "session.status", sessionId: "zzz", ts: clock.now(), data: { status: "busy" } });
    expect(store.state().pendingStatuses.size).toBe(0);
    store.applyEvent({ type: "session.updated", ts: clock.now(), data: record("a", "/w/a", { title: "renamed" }) });
    expect(store.sessions().find((s) => s.id === "a")?.title).toBe("a");
    await clock.advance(100);
    expect(calls.map((c) => c.query)).toEqual(["fix", "fix"]);
  });

  it("on a connection change drops friend sessions and reads the list again", async () => {
    const { clock, calls, store, record } = setup();
    void store.load();
    calls[0].answer([record("mine", "/w/a"), record("friend", "/w/a", { friend: { peer: "1" } })]);
    await clock.settle();
    void store.load("pending");
    store.connectionChanged();
    expect(calls[1].signal?.aborted).toBe(true);
    expect(ids(store)).toEqual(["mine"]);
    expect(calls).toHaveLength(3);
  });
});
