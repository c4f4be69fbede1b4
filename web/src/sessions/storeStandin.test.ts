import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { connectAgentEvents } from "../events/agentEvents";
import { type SseReconnectBackoff, createSseReconnectBackoff } from "../events/backoff";
import { agentApi } from "../services/agent";
import { systemClock } from "../shared/clock";
import { createFakeClock } from "../test-support/fakeClock";
import { nodeEventSource } from "../test-support/nodeEventSource";
import { pageShape, storeShape } from "../test-support/recordedTurn";
import { memoryStorage } from "../test-support/sessionHarness";
import { useStandin } from "../test-support/standin";
import { createAgentEventHub } from "./eventHub";
import { pageFrameScheduler } from "./frameScheduler";
import { GAP_RETRY_MS } from "./loading";
import { createSessionManager } from "./sessionManager";
import type { SessionStore } from "./sessionStore";

// A window's session stores against the stand-in engine over its real routes and streams: whole
// turns, answered holds, lost connections and engine restarts, in both of the engine's ways of
// describing history. Whatever happened on the way, once the turn is over the store shows what the
// engine's newest page holds.

const engine = useStandin("engine");
const sessions = engine.role.sessions;

async function enginePage(sessionId: string) {
  return pageShape(await agentApi.getMessages(sessionId, { limit: 30 }));
}

/** The requests the store shows as open, oldest first. */
function openRequests(store: SessionStore, kind: "permission" | "question"): string[] {
  return store
    .timeline()
    .map((e) => store.getMarker(e.id))
    .filter((m) => m?.kind === kind && !store.useInteraction(m.requestId as string)()?.resolved)
    .map((m) => m!.requestId as string);
}

async function control(path: string, body: unknown) {
  const response = await fetch(`${engine.url}/__standin/${path}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status).toBe(200);
}

/** Counts attempts as the page's back-off does, but retries within milliseconds instead of seconds. */
function quickBackoff(): SseReconnectBackoff {
  const real = createSseReconnectBackoff();
  return {
    nextDelay: () => (real.nextDelay(), 10),
    markHealthy: () => real.markHealthy(),
    noteStable: (openedAt, now) => real.noteStable(openedAt, now),
    get attempt() {
      return real.attempt;
    },
  };
}

/** Waits for a condition; the limit only stops a hang. */
const until = (check: () => void) => vi.waitFor(check, { timeout: 20_000, interval: 5 });

/** One window: its hub on the real global stream, its manager, a fake clock for the stores' timers. */
function openWindow() {
  const clock = createFakeClock(Date.now());
  const hub = createAgentEventHub({
    openStream: (options) =>
      connectAgentEvents(options, {
        baseUrl: engine.url,
        createEventSource: nodeEventSource,
        createBackoff: quickBackoff,
      }),
    onIdentityChange: () => () => undefined,
    onEngineAddressChange: () => () => undefined,
    showToast: () => undefined,
    reloadSettings: () => undefined,
  });
  const manager = createSessionManager({
    client: agentApi,
    hub,
    clock,
    storage: memoryStorage(),
    frames: () => pageFrameScheduler(systemClock),
    currentWorkspace: () => null,
    attention: { visible: () => true, onAttention: () => () => undefined },
    toast: () => undefined,
  });
  return { clock, hub, manager };
}

// The engine's heartbeats would make the stream resync within seconds and so heal any store; without
// them only the store's own recovery can.
beforeAll(() => control("engine-events/config", { silent: true }));
afterAll(() => control("engine-events/config", { silent: false }));

let windows: ReturnType<typeof openWindow>[] = [];
beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  windows = [];
});
afterEach(() => {
  for (const w of windows) {
    w.manager.dispose();
    w.hub.dispose();
  }
});

/**
 * A new session leased in a new window with its first prompt shown at once, as the home's pending
 * page hands it over; the prompt reaches the engine once the store listens.
 */
async function leasedSession(projection: "view" | "events", text: string, engineConfig: { reconcile?: boolean } = {}) {
  sessions.configure({ projection, paceMs: 0, ...engineConfig });
  const record = sessions.createSession({ title: "runs" });
  const id = record.id as string;
  const w = openWindow();
  windows.push(w);
  const clientRequestId = `req-${id}`;
  const { store } = w.manager.lease(id, { workspace: record.workspace as string, text, clientRequestId });
  await until(() => expect(w.hub.state()).toBe("open"));
  await until(() => expect(store.loadingInitial()).toBe(false));
  await agentApi.prompt(id, { text, clientRequestId });
  return { ...w, store, id };
}

const converged = async (store: SessionStore, id: string) => {
  await sessions.whenIdle(id);
  const page = await enginePage(id);
  expect(page.busy).toBe(false);
  await until(() => expect(storeShape(store)).toEqual(page));
  return page;
};

/** Answers the turn's permission and question as a user would, from what the store shows. */
async function answerHolds(store: SessionStore, id: string, atPermission?: () => Promise<void>) {
  await sessions.whenHeld(id);
  await until(() => expect(openRequests(store, "permission")).toHaveLength(1));
  if (atPermission) await atPermission();
  else await agentApi.answerPermission(openRequests(store, "permission")[0], "allow");
  await sessions.whenHeld(id);
  await until(() => expect(openRequests(store, "question")).toHaveLength(1));
  await agentApi.answerQuestion(openRequests(store, "question")[0], "Rust");
}

const dropStream = () => control("engine-events", { stream: "global", actions: [{ do: "drop" }] });

describe.each(["view", "events"] as const)("in the %s projection", (projection) => {
  it("a full turn with the permission and the question answered ends as the engine's page", async () => {
    const { store, id } = await leasedSession(projection, "full run");
    await answerHolds(store, id);
    const page = await converged(store, id);
    expect(page.messages.at(-1)!.parts.at(-1)).toMatchObject({ kind: "text", text: expect.stringContaining("Rust") });
    expect(Object.values(page.subagents)).toEqual(["done", "done"]);
  });

  it.each([
    ["", true],
    [" (an engine without the reconcile route too)", false],
  ])(
    "a stream dropped at a hold misses the rest of the turn, and the store still ends as the engine%s",
    async (_, reconcile) => {
      const { store, id } = await leasedSession(projection, "full run", { reconcile });
      // The stream stays away while the permission is answered and the turn goes on to its question,
      // which the store learns from the engine once it is back.
      await answerHolds(store, id, async () => {
        engine.setFaults([{ path: "/agent/events", status: 503 }]);
        await dropStream();
        await until(() => expect(store.sseState()).toBe("reconnecting"));
        await agentApi.answerPermission(openRequests(store, "permission")[0], "allow");
        await sessions.whenHeld(id);
        engine.setFaults([]);
      });
      await converged(store, id);
    },
  );

  it("an engine restart mid-turn ends the turn as interrupted; the store shows that and follows the next turn", async () => {
    const { store, id } = await leasedSession(projection, "full run");
    await sessions.whenHeld(id);
    await control("engine-events", { stream: "global", actions: [{ do: "restart" }] });
    const interrupted = await converged(store, id);
    expect(interrupted.messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    await agentApi.prompt(id, { text: "after the restart", clientRequestId: "req-next" });
    const next = await converged(store, id);
    expect(next.messages.at(-1)!.parts.at(-1)!.text).toContain("after the restart");
  });

  it("a recovery the engine fails (503) converges on the 20 s retry", async () => {
    const { store, id, clock } = await leasedSession(projection, "permission please");
    await sessions.whenHeld(id);
    await until(() => expect(openRequests(store, "permission")).toHaveLength(1));
    const refusing = () => ({
      path: `/agent/sessions/${id}/messages`,
      status: 503,
      body: { code: "unavailable" },
      times: 1_000,
    });
    // The turn ends while the stream is away; back on it, the store's reads of the history are refused.
    engine.setFaults([{ path: "/agent/events", status: 503 }, refusing()]);
    await dropStream();
    await until(() => expect(store.sseState()).toBe("reconnecting"));
    await agentApi.answerPermission(openRequests(store, "permission")[0], "allow");
    await sessions.whenIdle(id);
    engine.setFaults([refusing()]);
    await until(() => expect(store.sseState()).toBe("open"));
    await until(() => expect(engine.role.service.faults.list()[0]?.times).toBeLessThan(1_000));
    expect(await store.syncGap(false, "gap")).toBe(false);
    engine.setFaults([]);
    expect(storeShape(store)).not.toEqual(await enginePage(id));
    await clock.advance(GAP_RETRY_MS);
    await converged(store, id);
  });
});
