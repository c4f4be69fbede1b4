import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { type RecordedTurn, pageShape, recordTurn, storeShape } from "../test-support/recordedTurn";
import { scriptedClient, sessionHarness } from "../test-support/sessionHarness";
import { useStandin } from "../test-support/standin";

// A turn's view frames, recorded from the stand-in engine, reach the store lost, repeated and out
// of order, with the engine answering its recovery requests meanwhile from before or after the
// turn; whatever happened, one recovery from the engine's last page leaves the store showing
// exactly that page.

const engine = useStandin("engine");

let turn: RecordedTurn;
beforeAll(async () => {
  // The warm-up turn gives the session history the turn's frames must not disturb; the recorded
  // turn streams thinking and text, runs tools (one failing) and ends in several messages.
  turn = await recordTurn(engine, { projection: "view", warmUp: ["hello"], prompt: "long" });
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
