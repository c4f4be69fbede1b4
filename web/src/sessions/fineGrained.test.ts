import { createComputed, createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { scriptedClient, sessionHarness } from "../test-support/sessionHarness";
import { FRAME_FALLBACK_MS, HIDDEN_FRAME_MS, createFrameScheduler } from "./frameScheduler";

// Streamed text reaches the screen once per frame and wakes only the row that grew.

const T0 = 1_700_000_000_000;
const msg = (n: number) => ({
  id: `m${n}`,
  role: n % 2 ? "assistant" : "user",
  createdAt: T0 + n,
  parts: [{ id: `m${n}_p`, kind: "text", text: `t${n}` }],
});

describe("streamed text", () => {
  it.each(["events", "view"])("in %s mode wakes only the streaming message's row, once per frame", async (mode) => {
    const messages = Array.from({ length: 200 }, (_, n) => msg(n));
    const last = "m199";
    const page =
      mode === "view"
        ? {
            view: {
              version: 1,
              boot: "b",
              epoch: "e",
              revision: 1,
              kind: "snapshot",
              items: messages.map((m, i) => ({ message: m, contentVersion: 1, ordinal: i, streaming: i === 199 })),
            },
          }
        : { messages };
    const { client } = scriptedClient({ getMessages: () => page });
    const { store, frames } = sessionHarness(client);
    await store.loadInitial();
    const runs = new Map<string, number>();
    let timelineRuns = 0;
    const dispose = createRoot((dispose) => {
      for (const m of messages) {
        const read = store.useMessage(m.id);
        createComputed(() => {
          read();
          runs.set(m.id, (runs.get(m.id) ?? 0) + 1);
        });
      }
      createComputed(() => {
        store.timeline();
        timelineRuns += 1;
      });
      return dispose;
    });
    runs.clear();
    timelineRuns = 0;
    let offset = "t199".length;
    for (let frame = 1; frame <= 3; frame++) {
      for (let i = 0; i < 5; i++) {
        const delta = `-${frame}${i}`;
        store.applyEvent(
          mode === "view"
            ? {
                type: "session.view.delta",
                sessionId: "s1",
                data: {
                  version: 1,
                  boot: "b",
                  epoch: "e",
                  revision: 1,
                  kind: "delta",
                  messageId: last,
                  partId: "m199_p",
                  offset,
                  delta,
                  contentVersion: frame * 10 + i + 2,
                },
              }
            : {
                type: "message.delta",
                sessionId: "s1",
                data: { messageId: last, partId: "m199_p", partType: "text", delta },
              },
        );
        offset += delta.length;
      }
      // Nothing shows before the frame; the frame wakes the one row once.
      expect([...runs]).toEqual(frame === 1 ? [] : [[last, frame - 1]]);
      frames.run();
      expect([...runs]).toEqual([[last, frame]]);
    }
    expect(store.getMessage(last)?.parts[0].text).toBe("t199-10-11-12-13-14-20-21-22-23-24-30-31-32-33-34");
    expect(timelineRuns).toBe(0);
    dispose();
  });

  it("a delta event is confirmed once the frame that shows it has run", async () => {
    const { client } = scriptedClient({ getMessages: () => ({ messages: [msg(1)] }) });
    const { store, frames } = sessionHarness(client);
    await store.loadInitial();
    let confirmed = false;
    const done = store
      .applyEventConfirmed({
        type: "message.delta",
        sessionId: "s1",
        data: { messageId: "m1", partId: "m1_p", delta: "!" },
      })
      .then(() => (confirmed = true));
    await Promise.resolve();
    expect(confirmed).toBe(false);
    frames.run();
    await done;
    expect(store.getMessage("m1")?.parts[0].text).toBe("t1!");
    await expect(
      store.applyEventConfirmed({ type: "stats.updated", sessionId: "s1", data: { cost: 1 } }),
    ).resolves.toBeUndefined();
  });
});

describe("the frame scheduler", () => {
  it.each([
    ["with animation frames, at the next frame", true, false, "frame", 5],
    ["with animation frames that stall, after 100 ms", true, false, "none", FRAME_FALLBACK_MS],
    ["while the page is hidden, after 16 ms", true, true, "none", HIDDEN_FRAME_MS],
    ["without animation frames, after 16 ms", false, false, "none", HIDDEN_FRAME_MS],
  ])("runs %s", async (_name, hasFrames, hidden, frameAt, expectedAt) => {
    const clock = createFakeClock(0);
    const pending = new Map<number, () => void>();
    let next = 1;
    const scheduler = createFrameScheduler({
      clock,
      requestAnimationFrame: hasFrames ? (callback) => (pending.set(next, callback), next++) : undefined,
      cancelAnimationFrame: (handle) => void pending.delete(handle),
      hidden: () => hidden,
    });
    const ran: number[] = [];
    scheduler.request(() => ran.push(clock.now()));
    if (frameAt === "frame") {
      await clock.advance(5);
      for (const callback of [...pending.values()]) callback();
    }
    await clock.advance(200);
    expect(ran).toEqual([expectedAt]);
    expect(pending.size).toBe(0);
    expect(clock.pending).toBe(0);
  });
});
