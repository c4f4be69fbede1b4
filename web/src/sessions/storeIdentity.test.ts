import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { scriptedClient, sessionHarness } from "../test-support/sessionHarness";
import type { SessionStore } from "./sessionStore";

// Page applications and view rebuilds on a long session create nothing for the messages they do not
// change: each keeps its object and its change counter, so no transcript row re-renders for them.
// And whatever order pages and events arrive in, no message and no prompt shows twice.

const T0 = 1_700_000_000_000;
const SIZE = 1_000;
const msg = (n: number, text = `text ${n}`) => ({
  id: `m${n}`,
  role: n % 2 ? "assistant" : "user",
  createdAt: T0 + n * 1000,
  parts: [{ id: `m${n}_p`, kind: "text", text }],
});
const all = Array.from({ length: SIZE }, (_, n) => msg(n));
const items = (messages: ReturnType<typeof msg>[], version = 1) =>
  messages.map((m) => ({ message: m, contentVersion: version, ordinal: Number(m.id.slice(1)), streaming: false }));
const view = (revision: number, kind: string, fields: Record<string, unknown>) => ({
  version: 1,
  boot: "b",
  epoch: "e",
  revision,
  kind,
  ...fields,
});

function snapshotOf(store: SessionStore) {
  const ids = store.timeline().map((e) => e.id);
  return {
    ids,
    objects: ids.map((id) => store.getMessage(id)),
    counters: ids.map((id) => store.changeCount("message", id)),
  };
}

function expectOnlyChanged(before: ReturnType<typeof snapshotOf>, store: SessionStore, changed: string[]) {
  const after = snapshotOf(store);
  expect(after.ids).toEqual(before.ids);
  const moved = after.ids.filter(
    (_id, i) => after.objects[i] !== before.objects[i] || after.counters[i] !== before.counters[i],
  );
  expect(moved).toEqual(changed);
}

describe("a 1,000-message session", () => {
  it.each([
    ["view", "a change frame with one changed item", ["m500"]],
    ["view", "the last page again", []],
    ["view", "a gap sync", []],
    ["events", "the last page again", []],
    ["events", "a gap sync", []],
    ["events", "a gap sync with the newest message grown", ["m999"]],
  ])("in %s mode, after %s, the other messages keep their objects and counters", async (mode, what, changed) => {
    const first = mode === "view" ? { view: view(1, "snapshot", { items: items(all) }) } : { messages: all };
    let next: Record<string, unknown> = first;
    const { client } = scriptedClient({ getMessages: () => next });
    const { store, frames } = sessionHarness(client);
    await store.loadInitial();
    expect(store.timeline()).toHaveLength(SIZE);
    const before = snapshotOf(store);
    const tail = all.slice(-30);
    if (what.startsWith("a change frame")) {
      store.applyEvent({
        type: "session.view",
        sessionId: "s1",
        data: view(2, "change", {
          prevRevision: 1,
          items: [{ message: msg(500, "edited"), contentVersion: 2, ordinal: 500, streaming: false }],
        }),
      });
    } else if (what === "the last page again") {
      next =
        mode === "view"
          ? { view: view(1, "snapshot", { items: items(tail) }), nextCursor: "c" }
          : { messages: tail, nextCursor: "c" };
      await store.syncGap(true, "gap");
    } else {
      const grown = what.endsWith("grown") ? [...tail.slice(0, -1), msg(999, "text 999, and more")] : tail;
      next =
        mode === "view"
          ? { view: view(1, "snapshot", { items: items(grown) }), nextCursor: "c" }
          : { messages: grown.slice(-1) };
      await store.syncGap(false, "gap");
    }
    frames.run();
    expectOnlyChanged(before, store, changed);
  });
});

describe("in message-event mode", () => {
  // The engine's history at three moments: before this window's prompt arrived, with its echo,
  // and with the reply. The prompt carries the request id the window sent.
  const older = [msg(0), msg(1)];
  const echo = {
    id: "u2",
    role: "user",
    createdAt: T0 + 10_000,
    clientRequestId: "req-2",
    parts: [{ id: "u2_p", kind: "text", text: "again" }],
  };
  const reply = {
    id: "a2",
    role: "assistant",
    createdAt: T0 + 11_000,
    parts: [{ id: "a2_p", kind: "text", text: "done" }],
  };
  const moments = [older, [...older, echo], [...older, echo, reply]];

  type Step =
    | { kind: "prompt" }
    | { kind: "page"; moment: number; force: boolean; late: boolean }
    | { kind: "event"; which: "start-user" | "start-reply" | "end-reply" };
  const step: fc.Arbitrary<Step> = fc.oneof(
    fc.constant({ kind: "prompt" as const }),
    fc.record({
      kind: fc.constant("page" as const),
      moment: fc.integer({ min: 0, max: 2 }),
      force: fc.boolean(),
      late: fc.boolean(),
    }),
    fc.record({
      kind: fc.constant("event" as const),
      which: fc.constantFrom("start-user" as const, "start-reply" as const, "end-reply" as const),
    }),
  );

  it("no order of pages and events shows a message id or a request id twice", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { maxLength: 10 }), async (steps) => {
        let wanted = 0;
        let sent = false;
        // The engine cannot echo a prompt before the window sent it.
        const answer = (query: { after?: string }, moment: number) => {
          const messages = moments[sent ? moment : 0];
          if (!query.after) return { messages };
          return { messages: messages.slice(messages.findIndex((m) => m.id === query.after) + 1) };
        };
        // A late page is answered after the next step, as the engine then sees it: the request was
        // out while that step (a prompt sent, an event) happened.
        let late: Array<() => void> = [];
        let nextIsLate = false;
        const { client } = scriptedClient({
          getMessages: (_id: string, query: { after?: string }) => {
            const moment = wanted;
            if (!nextIsLate) return answer(query, moment);
            nextIsLate = false;
            return new Promise((resolve) => late.push(() => resolve(answer(query, moment))));
          },
        });
        const { store, frames, clock } = sessionHarness(client);
        await store.loadInitial();
        const check = () => {
          frames.run();
          const ids = store.timeline().map((e) => e.id);
          const requests = ids.map((id) => store.getMessage(id)?.clientRequestId).filter(Boolean);
          expect(new Set(ids).size).toBe(ids.length);
          expect(new Set(requests).size).toBe(requests.length);
        };
        const syncs: Promise<boolean>[] = [];
        for (const s of steps) {
          const due = late;
          late = [];
          if (s.kind === "prompt" && !sent) {
            sent = true;
            store.noteOptimisticUser({ text: "again", clientRequestId: "req-2" });
          } else if (s.kind === "page") {
            wanted = s.moment;
            nextIsLate = s.late;
            syncs.push(store.syncGap(s.force, "gap"));
          } else if (s.kind === "event" && (s.which !== "start-user" || sent)) {
            if (s.which === "start-user")
              store.applyEvent({ type: "message.start", sessionId: "s1", data: { message: echo } });
            else if (s.which === "start-reply")
              store.applyEvent({ type: "message.start", sessionId: "s1", data: { message: { ...reply, parts: [] } } });
            else store.applyEvent({ type: "message.end", sessionId: "s1", data: { message: reply } });
          }
          await clock.settle();
          for (const release of due) release();
          await clock.settle();
          check();
        }
        for (const release of late) release();
        await Promise.all(syncs);
        check();
        if (!sent) store.noteOptimisticUser({ text: "again", clientRequestId: "req-2" });
        sent = true;
        wanted = 2;
        await store.syncGap(true, "gap");
        check();
        expect(store.timeline().map((e) => e.id)).toEqual(["m0", "m1", "u2", "a2"]);
      }),
      { numRuns: 200 },
    );
  });
});
