import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { AgentApiError } from "../services/agent/errors";
import { type RecordedTurn, pageShape, recordTurn, storeShape } from "../test-support/recordedTurn";
import { scriptedClient, sessionHarness } from "../test-support/sessionHarness";
import { useStandin } from "../test-support/standin";

// Turns recorded from the stand-in engine, replayed into a store with their events lost, repeated,
// out of order or overtaken by history pages; whatever happened, the store never shows a message
// twice and one recovery from the engine's last page leaves it showing exactly that page.

const engine = useStandin("engine");

// The warm-up turn gives the session history the turn must not disturb; the recorded turn streams
// thinking and text, runs tools (one failing) and ends in several messages.
let turn: RecordedTurn;
let eventsTurn: RecordedTurn;
const PROMPT = "long";
const REQUEST_ID = "req-recorded";
beforeAll(async () => {
  turn = await recordTurn(engine, { projection: "view", warmUp: ["hello"], prompt: PROMPT });
  eventsTurn = await recordTurn(engine, {
    projection: "events",
    warmUp: ["hello"],
    prompt: PROMPT,
    clientRequestId: REQUEST_ID,
  });
});

type Fate = { fate: "keep" | "drop" | "twice"; shift: number; pause: boolean };

/** The frames in the order and number a fate list gives them. */
function delivered(frames: Record<string, unknown>[], fates: Fate[]): Record<string, unknown>[] {
  const placed: Array<{ at: number; frame: Record<string, unknown> }> = [];
  fates.forEach(({ fate, shift }, i) => {
    if (fate === "drop") return;
    placed.push({ at: i + shift, frame: frames[i] });
    if (fate === "twice") placed.push({ at: i + shift + 0.5, frame: frames[i] });
  });
  return placed.sort((a, b) => a.at - b.at).map((p) => p.frame);
}

describe("a turn's view frames", () => {
  it("lost, repeated or reordered, then recovered from the last page, end as the engine's final page", async () => {
    const frames = turn.events.filter((e) => e.type === "session.view" || e.type === "session.view.delta");
    expect(frames.length).toBeGreaterThan(50);
    const expected = pageShape(turn.after);
    expect(expected.messages.length).toBeGreaterThan(pageShape(turn.before).messages.length + 2);

    const fates = fc.array(
      fc.record({
        fate: fc.constantFrom<Fate["fate"]>("keep", "keep", "keep", "drop", "twice"),
        shift: fc.oneof(fc.constant(0), fc.nat(frames.length)),
        pause: fc.boolean(),
      }),
      { minLength: frames.length, maxLength: frames.length },
    );
    await fc.assert(
      fc.asyncProperty(fates, fc.array(fc.boolean(), { maxLength: 8 }), async (fateList, answers) => {
        // Recoveries during the turn find the engine before or after it; the last one after.
        let recoveries = 0;
        let finished = false;
        const { client } = scriptedClient({
          getMessages: () => (finished || answers[recoveries++] ? turn.after : turn.before),
        });
        const h = sessionHarness(client, { sessionId: turn.sessionId, workspace: turn.workspace });
        await h.store.loadInitial();
        const sent = delivered(frames, fateList);
        for (let i = 0; i < sent.length; i++) {
          h.store.applyEvent(sent[i]);
          if (fateList[i % fateList.length].pause) {
            h.frames.run();
            await h.clock.settle();
          }
        }
        h.frames.run();
        await h.clock.settle();
        finished = true;
        expect(await h.store.recoverRealtimeState()).toBe(true);
        h.frames.run();
        expect(storeShape(h.store)).toEqual(expected);
        expect(h.store.syncing()).toBe(false);
      }),
      { numRuns: 60 },
    );
  });
});

type Page = Record<string, any>;

/** A page asked for while the turn's events arrive: answered by the history before or after the turn, maybe late. */
type Sync = { at: number; after: boolean; force: boolean; late: number };

/** The engine's answer to a page request from a history page: the newest, or the messages after a known one. */
function answer(page: Page, query: { after?: string }): Page {
  if (!query.after) return page;
  const at = (page.messages as Page[]).findIndex((m) => m.id === query.after);
  if (at < 0) throw new AgentApiError(409, { code: "stale_cursor", message: "stale" });
  return { ...page, messages: page.messages.slice(at + 1) };
}

describe("a turn in message-event mode", () => {
  it("with pages arriving at any point shows no message or prompt twice, and one last sync ends as the engine", async () => {
    const events = eventsTurn.events;
    const expected = pageShape(eventsTurn.after);
    expect(eventsTurn.after.view).toBeUndefined();
    const syncs = fc.array(
      fc.record({ at: fc.nat(events.length), after: fc.boolean(), force: fc.boolean(), late: fc.nat(6) }),
      { maxLength: 6 },
    );
    // The window shows its prompt at some point before the engine's echo of it.
    const echo = events.findIndex((e) => e.type === "message.start" && e.data.message?.clientRequestId === REQUEST_ID);
    expect(echo).toBeGreaterThanOrEqual(0);
    await fc.assert(
      fc.asyncProperty(syncs, fc.nat(echo), async (plan: Sync[], shownAt: number) => {
        // The engine's finished history holds the prompt, so it exists only once the window has sent
        // it, which is after the window showed it.
        fc.pre(plan.every((sync) => !sync.after || sync.at > shownAt));
        let next: Sync | undefined;
        const waiting: Array<{ due: number; release: () => void }> = [];
        let step = 0;
        // Once the turn's events are all in, the engine answers at once from the finished history.
        let drained = false;
        const { client } = scriptedClient({
          getMessages: (_id: string, query: { after?: string }) => {
            const sync = next;
            next = undefined;
            if (!sync || drained) return answer(eventsTurn.after, query);
            const page = sync.after ? eventsTurn.after : eventsTurn.before;
            if (sync.late === 0) return answer(page, query);
            return new Promise((resolve, reject) =>
              waiting.push({
                due: step + sync.late,
                release: () => {
                  try {
                    resolve(answer(page, query));
                  } catch (error) {
                    reject(error);
                  }
                },
              }),
            );
          },
        });
        const h = sessionHarness(client, { sessionId: eventsTurn.sessionId, workspace: eventsTurn.workspace });
        next = { at: 0, after: false, force: true, late: 0 };
        await h.store.loadInitial();
        const check = () => {
          h.frames.run();
          const ids = h.store.timeline().map((e) => e.id);
          const requests = ids.map((id) => h.store.getMessage(id)?.clientRequestId).filter(Boolean);
          expect(new Set(ids).size).toBe(ids.length);
          expect(new Set(requests).size).toBe(requests.length);
        };
        const running: Promise<boolean>[] = [];
        for (step = 0; step <= events.length; step++) {
          for (const sync of plan.filter((s) => s.at === step)) {
            next = sync;
            running.push(h.store.syncGap(sync.force, "gap"));
            await h.clock.settle();
          }
          if (step === shownAt) h.store.noteOptimisticUser({ text: PROMPT, clientRequestId: REQUEST_ID });
          if (step < events.length) h.store.applyEvent(events[step]);
          const due = waiting.filter((w) => w.due <= step);
          if (due.length === 0) continue;
          for (const w of due) waiting.splice(waiting.indexOf(w), 1)[0].release();
          await h.clock.settle();
          check();
        }
        drained = true;
        for (const w of waiting.splice(0)) w.release();
        await Promise.all(running);
        check();
        expect(await h.store.syncGap(true, "gap")).toBe(true);
        check();
        expect(storeShape(h.store)).toEqual(expected);
      }),
      { numRuns: 100 },
    );
  });
});
