import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  type SessionStatus,
  type SessionSummary,
  type SessionsListState,
  applyDelete,
  applyLocalDelete,
  applyStatus,
  applyUpsert,
  emptySessionsList,
  listedSessions,
  mergeSnapshot,
} from "./sessionsListState";

// A small engine: it runs operations one after another (one event each, 10 ms apart) and can
// answer its list as it stood after any of them. The list under test sees the events in any order,
// with list answers asked for and merged anywhere in between.

type Op =
  | { kind: "create"; id: string }
  | { kind: "rename"; id: string; title: string }
  | { kind: "status"; id: string; status: SessionStatus }
  | { kind: "delete"; id: string };

type Event =
  | { type: "session.created" | "session.updated"; ts: number; summary: SessionSummary }
  | { type: "session.status"; ts: number; id: string; status: SessionStatus }
  | { type: "session.deleted"; ts: number; id: string };

interface Run {
  events: Event[];
  /** The engine's list after the first k events, newest activity first. */
  listAfter: SessionSummary[][];
}

function runEngine(ops: Op[]): Run {
  const live = new Map<string, SessionSummary>();
  const gone = new Set<string>();
  const events: Event[] = [];
  const listAfter: SessionSummary[][] = [[]];
  for (const op of ops) {
    const ts = (events.length + 1) * 10;
    const current = live.get(op.id);
    if (op.kind === "create") {
      if (current || gone.has(op.id)) continue;
      const summary = { id: op.id, title: "", status: "idle" as const, workspace: "/w", createdAt: ts, updatedAt: ts };
      live.set(op.id, summary);
      events.push({ type: "session.created", ts, summary: { ...summary } });
    } else if (!current) {
      continue;
    } else if (op.kind === "rename") {
      const next = { ...current, title: op.title, updatedAt: ts };
      live.set(op.id, next);
      events.push({ type: "session.updated", ts, summary: { ...next } });
    } else if (op.kind === "status") {
      live.set(op.id, { ...current, status: op.status, updatedAt: ts });
      events.push({ type: "session.status", ts, id: op.id, status: op.status });
    } else {
      live.delete(op.id);
      gone.add(op.id);
      events.push({ type: "session.deleted", ts, id: op.id });
    }
    listAfter.push([...live.values()].sort((a, b) => b.updatedAt - a.updatedAt).map((s) => ({ ...s })));
  }
  return { events, listAfter };
}

function apply(state: SessionsListState, event: Event): SessionsListState {
  switch (event.type) {
    case "session.created":
    case "session.updated":
      return applyUpsert(state, event.summary, event.ts);
    case "session.status":
      return applyStatus(state, event.id, event.status, event.ts);
    case "session.deleted":
      return applyDelete(state, event.id, event.ts);
  }
}

const ids = fc.constantFrom("a", "b", "c");
const op: fc.Arbitrary<Op> = fc.oneof(
  fc.record({ kind: fc.constant("create" as const), id: ids }),
  fc.record({ kind: fc.constant("rename" as const), id: ids, title: fc.constantFrom("x", "y", "z") }),
  fc.record({
    kind: fc.constant("status" as const),
    id: ids,
    status: fc.constantFrom("idle" as const, "busy" as const),
  }),
  fc.record({ kind: fc.constant("delete" as const), id: ids }),
);

const scenario = fc.record({
  ops: fc.array(op, { maxLength: 24 }),
  // Sort keys that shuffle the delivery order.
  order: fc.array(fc.double({ min: 0, max: 1, noNaN: true }), { minLength: 24, maxLength: 24 }),
  // Each list answer: where it is asked for, how much later the engine answers, how much later it merges.
  answers: fc.array(
    fc.record({ askAt: fc.double({ min: 0, max: 1, noNaN: true }), lag: fc.nat(3), mergeAfter: fc.nat(4) }),
    { maxLength: 4 },
  ),
  // Events the stream lost (a gap): only a list answer can make up for them.
  lost: fc.array(fc.boolean(), { minLength: 24, maxLength: 24 }),
});

/** Delivers the run's events in the scenario's order with its list answers merged in between. */
function deliver(
  run: Run,
  order: number[],
  answers: { askAt: number; lag: number; mergeAfter: number }[], // askAt: a share of the way through
  lost: boolean[] = [],
) {
  const n = run.events.length;
  const delivery = run.events.map((_, i) => i).sort((a, b) => order[a] - order[b] || a - b);
  type Asked = { revision: number; k: number; mergeAt: number };
  const asked: Asked[] = [];
  // The newest engine state an answer merged so far showed: a later question cannot be answered older.
  let newestMerged = 0;
  let state = emptySessionsList();
  for (let position = 0; position <= n; position++) {
    for (const answer of answers) {
      if (Math.min(n, Math.floor(answer.askAt * (n + 1))) !== position) continue;
      // The engine answers after everything already delivered happened, maybe later still.
      const seen = delivery.slice(0, position).reduce((most, i) => Math.max(most, i + 1), newestMerged);
      const k = Math.min(n, seen + answer.lag);
      asked.push({ revision: state.revision, k, mergeAt: Math.min(n, position + answer.mergeAfter) });
    }
    for (const pending of asked.filter((a) => a.mergeAt === position)) {
      // Answer time falls between the event that made this list and the next one.
      state = mergeSnapshot(state, run.listAfter[pending.k], pending.revision, pending.k * 10 + 5);
      newestMerged = Math.max(newestMerged, pending.k);
    }
    if (position < n && !lost[delivery[position]]) state = apply(state, run.events[delivery[position]]);
  }
  return state;
}

const contents = (sessions: SessionSummary[]) =>
  sessions.map((s) => ({ id: s.id, title: s.title, status: s.status })).sort((a, b) => (a.id < b.id ? -1 : 1));

// Two sessions created; the first answer shows both, a question asked after it merged must not show fewer.
const SEEN_AFTER_NEWER_ANSWER = {
  ops: [
    { kind: "create" as const, id: "a" },
    { kind: "create" as const, id: "c" },
  ],
  order: Array<number>(24).fill(0),
  answers: [
    { askAt: 0, lag: 2, mergeAfter: 0 },
    { askAt: 1 / 3, lag: 0, mergeAfter: 1 },
  ],
  lost: Array<boolean>(24).fill(false),
};

describe("sessions list reconciliation", () => {
  it("converges to the engine's list whatever the order of events and list answers", () => {
    fc.assert(
      fc.property(scenario, ({ ops, order, answers }) => {
        const run = runEngine(ops);
        const state = deliver(run, order, answers);
        expect(contents(listedSessions(state))).toEqual(contents(run.listAfter[run.events.length]));
      }),
      // A seed that once asked for an answer older than one already merged.
      { numRuns: 1000, examples: [[SEEN_AFTER_NEWER_ANSWER]] },
    );
  });

  it("a list answer asked for after the last event makes up for lost events, order included", () => {
    fc.assert(
      fc.property(scenario, ({ ops, order, answers, lost }) => {
        const run = runEngine(ops);
        const state = deliver(run, order, answers, lost);
        const engine = run.listAfter[run.events.length];
        const final = mergeSnapshot(state, engine, state.revision, run.events.length * 10 + 5);
        expect(listedSessions(final).map((s) => s.id)).toEqual(engine.map((s) => s.id));
        expect(contents(listedSessions(final))).toEqual(contents(engine));
      }),
      { numRuns: 400 },
    );
  });

  it("a tombstone blocks any older replay", () => {
    fc.assert(
      fc.property(scenario, ({ ops, order }) => {
        const run = runEngine(ops);
        let state = run.events.reduce(apply, emptySessionsList());
        const deleted = new Set(
          run.events.filter((e) => e.type === "session.deleted").map((e) => (e as { id: string }).id),
        );
        // Replays everything older than each deletion, in any order.
        const replay = [...run.events].sort((a, b) => order[(a.ts / 10) % 24] - order[(b.ts / 10) % 24]);
        for (const event of replay) if (event.type !== "session.deleted") state = apply(state, event);
        for (const id of deleted) expect(state.entries.has(id) || state.pendingStatuses.has(id)).toBe(false);
      }),
    );
  });

  const created = (id: string, at: number): SessionSummary => ({
    id,
    title: id,
    status: "idle",
    createdAt: at,
    updatedAt: at,
  });

  it("holds a status that comes before its session and applies it at creation", () => {
    let state = applyStatus(emptySessionsList(), "s", "busy", 20);
    expect(listedSessions(state)).toEqual([]);
    state = applyUpsert(state, created("s", 10), 10);
    expect(listedSessions(state)[0].status).toBe("busy");
    expect(state.pendingStatuses.size).toBe(0);
    // On a tie of times the held status wins over the record's own.
    state = applyUpsert(applyStatus(emptySessionsList(), "t", "busy", 10), created("t", 10), 10);
    expect(listedSessions(state)[0].status).toBe("busy");
  });

  it("ignores an update older than the entry's summary and keeps what changed since a list was asked for", () => {
    let state = applyUpsert(emptySessionsList(), { ...created("s", 10), title: "new" }, 30);
    state = applyUpsert(state, { ...created("s", 10), title: "old" }, 20);
    expect(listedSessions(state)[0].title).toBe("new");

    const asked = state.revision;
    state = applyUpsert(state, { ...created("late", 40), title: "late" }, 40);
    state = applyUpsert(state, { ...created("s", 10), title: "newer" }, 50);
    state = mergeSnapshot(
      state,
      [{ ...created("s", 10), title: "stale", updatedAt: 30 }, created("other", 5)],
      asked,
      35,
    );
    expect(listedSessions(state).map((s) => [s.id, s.title])).toEqual([
      ["late", "late"],
      ["s", "newer"],
      ["other", "other"],
    ]);
  });

  it("a local delete lands after everything known of the id", () => {
    let state = applyUpsert(emptySessionsList(), created("s", 10), 10);
    state = applyStatus(state, "s", "busy", 90);
    state = applyLocalDelete(state, "s");
    expect(state.deleted.get("s")?.at).toBe(91);
    expect(applyStatus(state, "s", "idle", 91)).toBe(state);
    expect(listedSessions(applyUpsert(state, created("s", 10), 92))).toHaveLength(1);
  });
});
