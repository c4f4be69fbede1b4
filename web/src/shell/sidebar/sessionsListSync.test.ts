import { createRoot } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import type { AgentEventsState } from "../../events/agentEvents";
import type { EngineEvent } from "../../sessions/engineEvent";
import { createFakeClock } from "../../test-support/fakeClock";
import { createPendingInteractionIndex } from "./pendingInteractions";
import { createSessionsListStore } from "./sessionsListStore";
import { startSessionsListSync } from "./sessionsListSync";

function listeners<T extends unknown[]>() {
  const set = new Set<(...args: T) => void>();
  return {
    add: (listener: (...args: T) => void) => (set.add(listener), () => void set.delete(listener)),
    emit: (...args: T) => set.forEach((listener) => listener(...args)),
  };
}

const cleanups: Array<() => void> = [];
afterEach(() => cleanups.splice(0).forEach((f) => f()));

function setup() {
  const clock = createFakeClock();
  const loads: Array<{ release(): void }> = [];
  const events = listeners<[EngineEvent]>();
  const gaps = listeners<[]>();
  const states = listeners<[AgentEventsState]>();
  const workspaces = listeners<[]>();
  const connections = listeners<[]>();
  const { list, pending, dispose } = createRoot((dispose) => ({
    dispose,
    pending: createPendingInteractionIndex({
      client: {
        listPendingPermissions: async () => ({ requests: [{ sessionId: "s1", requestId: "p1" }] }),
        listPendingQuestions: async () => ({ requests: [] }),
      },
    }),
    list: createSessionsListStore({
      clock,
      storage: { readText: () => undefined, writeText: () => undefined },
      workspace: () => ({ current: "/w", recents: [], meta: {} }),
      client: {
        listSessions: () => new Promise((resolve) => loads.push({ release: () => resolve({ sessions: [] }) })),
        patchSession: async () => undefined,
        deleteSession: async () => undefined,
      },
    }),
  }));
  const stop = startSessionsListSync(list, pending, {
    subscribeEvents: events.add,
    onGap: gaps.add,
    onStreamState: states.add,
    onWorkspaceChange: workspaces.add,
    onConnectionChange: connections.add,
  });
  cleanups.push(() => {
    stop();
    list.dispose();
    dispose();
  });
  const settleAll = async () => {
    loads.forEach((l) => l.release());
    await clock.settle();
  };
  return { clock, loads, events, gaps, states, workspaces, connections, list, pending, settleAll };
}

describe("sessions list sync", () => {
  it("reads the list and the open requests at start, then follows the stream's events", async () => {
    const { clock, loads, events, list, pending, settleAll } = setup();
    expect(loads).toHaveLength(1);
    await settleAll();
    expect(pending.count("s1")).toBe(1);
    const at = clock.now();
    events.emit({ type: "session.created", ts: at, data: { id: "s2", title: "t", createdAt: at, updatedAt: at } });
    events.emit({ type: "question.requested", sessionId: "s2", data: { requestId: "q1" } });
    events.emit({ type: "permission.resolved", sessionId: "s1", data: { requestId: "p1" } });
    expect(list.sessions().map((s) => s.id)).toEqual(["s2"]);
    expect([pending.count("s1"), pending.count("s2")]).toEqual([0, 1]);
  });

  it("reloads at once on a gap or another workspace, and 50 ms after the stream or the window comes back if idle", async () => {
    const { clock, loads, gaps, states, workspaces, settleAll } = setup();
    await settleAll();
    gaps.emit();
    workspaces.emit();
    expect(loads).toHaveLength(2); // the second joined the first
    await settleAll();

    states.emit("reconnecting");
    states.emit("open");
    window.dispatchEvent(new Event("focus"));
    await clock.advance(49);
    expect(loads).toHaveLength(2);
    await clock.advance(1);
    expect(loads).toHaveLength(3); // the second of the two quiet reloads found the first running
    await settleAll();

    states.emit("open");
    await clock.advance(100);
    expect(loads).toHaveLength(3);
  });

  it("a connection change drops the running load and reads again", async () => {
    const { loads, connections, settleAll } = setup();
    await settleAll();
    connections.emit();
    expect(loads).toHaveLength(2);
  });
});
