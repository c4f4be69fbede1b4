import { createMemo, createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { actionsHarness } from "../../test-support/sessionActionsHarness";
import { SETTLE_POLL_MS, SETTLE_WAIT_MS } from "./stop";

// Stopping: the engine's episode when it answers with one, else a bounded wait for the session to
// settle and a warning when it does not.

const zh = TEXT_TABLES.zh;
const aborts = (h: ReturnType<typeof actionsHarness>) =>
  h.calls.filter((c) => c.op === "abort").map((c) => c.args[1] as Record<string, unknown>);
const episode = (h: ReturnType<typeof actionsHarness>, value: Record<string, unknown>) =>
  h.store.applyEvent({ type: "queue.snapshot", sessionId: "s1", data: { stopEpisode: value } });

describe("stop episodes", () => {
  const ep = (epoch: number, count: number, phase: string) => ({ epoch, count, phase });
  it.each([
    {
      name: "a higher epoch wins even with a lower count",
      held: ep(1, 2, "stopped"),
      next: ep(2, 0, "idle"),
      taken: true,
    },
    {
      name: "a lower epoch loses even with a higher count",
      held: ep(2, 0, "idle"),
      next: ep(1, 2, "stopped"),
      taken: false,
    },
    {
      name: "the same epoch with a higher count wins",
      held: ep(1, 1, "stopped"),
      next: ep(1, 2, "settling"),
      taken: true,
    },
    {
      name: "the same epoch with a lower count loses",
      held: ep(1, 2, "settling"),
      next: ep(1, 1, "stopped"),
      taken: false,
    },
    { name: "settling gives way to continuing", held: ep(1, 1, "settling"), next: ep(1, 1, "continuing"), taken: true },
    { name: "continuing gives way to stopped", held: ep(1, 1, "continuing"), next: ep(1, 1, "stopped"), taken: true },
    {
      name: "stopped does not go back to settling",
      held: ep(1, 1, "stopped"),
      next: ep(1, 1, "settling"),
      taken: false,
    },
    { name: "an unknown phase ranks with idle", held: ep(1, 1, "settling"), next: ep(1, 1, "paused"), taken: false },
    {
      name: "the same episode again changes nothing",
      held: ep(1, 1, "settling"),
      next: ep(1, 1, "settling"),
      taken: false,
    },
  ])("$name", ({ held, next, taken }) => {
    const h = actionsHarness();
    episode(h, held);
    episode(h, next);
    expect(h.store.stopEpisode()).toMatchObject(taken ? next : held);
  });
});

describe("stopping a session", () => {
  it("without a terminal within 8 s warns that the stop is unconfirmed; a later idle clears it", async () => {
    const h = actionsHarness();
    h.status("busy");
    const stopped = h.actions.stop();
    await h.clock.advance(SETTLE_WAIT_MS - SETTLE_POLL_MS);
    expect(h.store.abortUnconfirmed()).toBe(false);
    await h.clock.advance(SETTLE_POLL_MS);
    await stopped;
    expect(h.store.abortUnconfirmed()).toBe(true);
    expect(h.actions.stopUnconfirmedText()).toBe(zh["session.stopUnconfirmed"]);
    expect(h.warnings).toEqual([expect.stringMatching(/^\[agent\] abort .*8000 ms.*s1/)]);
    h.status("idle", "aborted");
    expect(h.store.abortUnconfirmed()).toBe(false);
  });

  it("counts as confirmed once the session settles within the wait", async () => {
    const h = actionsHarness();
    h.status("busy");
    const stopped = h.actions.abort();
    await h.clock.advance(1000);
    h.status("idle", "aborted");
    await h.clock.advance(SETTLE_POLL_MS);
    expect(await stopped).toBe(true);
    expect(h.store.abortUnconfirmed()).toBe(false);
  });

  it("takes the episode the engine answers with, chaining each stop after this window's last", async () => {
    const h = actionsHarness({ abort: () => ({ stop: { epoch: 4, ownerEpoch: 7, count: 1, phase: "settling" } }) });
    episode(h, { epoch: 3, ownerEpoch: 7, count: 0, phase: "idle", lastActionId: "engine-last" });
    h.status("busy");
    expect(await h.actions.abort()).toBe(true);
    expect(h.store.stopEpisode()).toMatchObject({ epoch: 4, count: 1 });
    await h.actions.abort();
    const [first, second] = aborts(h);
    expect(first).toMatchObject({ afterStopActionId: "engine-last", ownerEpoch: 7 });
    expect(second.afterStopActionId).toBe(first.stopActionId);
    // A new owner epoch forgets this window's last stop.
    episode(h, { epoch: 5, ownerEpoch: 8, count: 1, phase: "settling", lastActionId: "other" });
    await h.actions.abort();
    expect(aborts(h)[2]).toMatchObject({ afterStopActionId: "other", ownerEpoch: 8 });
  });

  it("the button shows for 30 s after a send the engine has not answered, and goes by itself", async () => {
    const h = actionsHarness({ prompt: () => new Promise(() => undefined) });
    const shown = createRoot(() => createMemo(() => h.actions.stopShown()));
    expect(shown()).toBe(false);
    void h.actions.sendPrompt({ text: "slow" });
    expect(shown()).toBe(true);
    await h.clock.advance(29_999);
    expect(shown()).toBe(true);
    await h.clock.advance(1);
    expect(shown()).toBe(false);
  });

  it("stops only the subagents when nothing else runs", async () => {
    const h = actionsHarness();
    h.store.applyEvent({
      type: "subagent.start",
      sessionId: "s1",
      data: { subagentId: "sa1", status: "running", task: "look" },
    });
    expect(h.actions.stopShown()).toBe(true);
    await h.actions.stop();
    expect(h.calls.map((c) => [c.op, c.args[1]])).toEqual([["subagentAbort", "sa1"]]);
  });
});
