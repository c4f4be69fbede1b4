import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connectAgentEvents } from "../../events/agentEvents";
import { agentApi } from "../../services/agent";
import { systemClock } from "../../shared/clock";
import { createFakeClock } from "../../test-support/fakeClock";
import { nodeEventSource } from "../../test-support/nodeEventSource";
import { heldStorage } from "../../test-support/sessionActionsHarness";
import { memoryStorage } from "../../test-support/sessionHarness";
import { pageShape, storeShape } from "../../test-support/recordedTurn";
import { useStandin } from "../../test-support/standin";
import { createAgentEventHub } from "../eventHub";
import { pageFrameScheduler } from "../frameScheduler";
import { createSessionManager } from "../sessionManager";
import { createSessionActionsRegistry } from "./sessionActions";

// The session actions against the stand-in engine: prompts refused while a turn runs are held in
// the window and sent once a turn completes, and a compaction ends with the store showing the
// engine's new history.

const engine = useStandin("engine");
const sessions = engine.role.sessions;
const until = (check: () => void) => vi.waitFor(check, { timeout: 20_000, interval: 5 });

let close: () => void = () => undefined;
beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});
afterEach(() => close());

function openWindow() {
  const clock = createFakeClock(Date.now());
  const hub = createAgentEventHub({
    openStream: (options) => connectAgentEvents(options, { baseUrl: engine.url, createEventSource: nodeEventSource }),
    onIdentityChange: () => () => undefined,
    onEngineAddressChange: () => () => undefined,
    showToast: () => undefined,
    reloadSettings: () => undefined,
  });
  const registry = createSessionActionsRegistry({
    client: agentApi,
    clock,
    storage: heldStorage(),
    toast: () => undefined,
    navigate: () => undefined,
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
    attach: registry.attach,
  });
  close = () => {
    manager.dispose();
    hub.dispose();
  };
  return { hub, manager, registry };
}

const userTexts = async (id: string) =>
  ((await agentApi.getMessages(id, { limit: 30 })).messages as Array<{ role: string; parts: Array<{ text?: string }> }>)
    .filter((m) => m.role === "user")
    .map((m) => m.parts.map((p) => p.text ?? "").join(""));

describe.each(["view", "events"] as const)("in the %s projection", (projection) => {
  it("a prompt refused with 409 while a turn runs ends as one held item, sent once the turn completes", async () => {
    sessions.configure({ projection, paceMs: 0 });
    const record = sessions.createSession({ title: "held" });
    const id = record.id as string;
    // The window's stream is away, so it does not learn of the turn another window starts.
    engine.setFaults([{ path: "/agent/events", status: 503 }]);
    const { hub, manager, registry } = openWindow();
    const { store } = manager.lease(id);
    await until(() => expect(store.loadingInitial()).toBe(false));
    await agentApi.prompt(id, { text: "permission please", clientRequestId: `other-${id}` });
    await sessions.whenHeld(id);

    const send = registry.composerHandOff().sendPrompt!;
    await send(id, { text: "after it", attachments: [] });
    const actions = registry.get(id)!;
    expect(actions.held().map((i) => i.text)).toEqual(["after it"]);
    expect(store.heldZoneUsers()).toHaveLength(1);
    expect(store.pendingZoneUsers()).toEqual([]);

    engine.setFaults([]);
    await until(() => expect(hub.state()).toBe("open"));
    const { requests } = await agentApi.listPendingPermissions(record.workspace as string);
    const permission = (requests as { sessionId: string; requestId: string }[]).find(
      (r) => r.sessionId === id,
    )!.requestId;
    await agentApi.answerPermission(permission, "allow");
    await until(async () => expect(await userTexts(id)).toEqual(["permission please", "after it"]));
    expect(actions.held()).toEqual([]);
    expect(store.heldZoneUsers()).toEqual([]);
  });

  it("three held prompts go as one, joined by blank lines, after the next turn completes", async () => {
    sessions.configure({ projection, paceMs: 0 });
    const id = sessions.createSession({ title: "three" }).id as string;
    const { hub, manager, registry } = openWindow();
    const { store } = manager.lease(id);
    await until(() => expect(hub.state()).toBe("open"));
    await until(() => expect(store.loadingInitial()).toBe(false));
    engine.setFaults([{ path: `/agent/sessions/${id}/prompt`, status: 409, body: { code: "session_busy" }, times: 3 }]);
    const send = registry.composerHandOff().sendPrompt!;
    for (const text of ["one", "two", "three"]) await send(id, { text, attachments: [] });
    expect(registry.get(id)!.held()).toHaveLength(3);
    await agentApi.prompt(id, { text: "another window", clientRequestId: `other-${id}` });
    await until(async () => expect(await userTexts(id)).toEqual(["another window", "one\n\ntwo\n\nthree"]));
  });

  it("a compaction shows while it runs and ends with the store as the engine's new history", async () => {
    sessions.configure({ projection, paceMs: 0 });
    const id = sessions.createSession({ title: "compact", messages: 6 }).id as string;
    const { hub, manager, registry } = openWindow();
    const { store } = manager.lease(id);
    await until(() => expect(hub.state()).toBe("open"));
    await until(() => expect(store.loadingInitial()).toBe(false));
    const running = registry.get(id)!.compact("keep the plan");
    expect(store.compacting()).toBe(true);
    expect(await running).toBe(true);
    expect(store.compacting()).toBe(false);
    const page = pageShape(await agentApi.getMessages(id, { limit: 30 }));
    await until(() => expect(storeShape(store)).toEqual(page));
    const request = engine.role.service.log.find((r) => r.path === `/agent/sessions/${id}/compact`);
    expect(request?.body).toEqual({ instructions: "keep the plan" });
    await until(() => expect(store.timeline().some((e) => store.getMarker(e.id)?.kind === "compaction")).toBe(true));
  });
});
