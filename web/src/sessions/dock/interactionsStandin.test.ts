import { beforeEach, describe, expect, it } from "vitest";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { createInteractionActions } from "./interactions";

// Permission cards against the stand-in engine: the decision reaches the held turn, and a request
// the engine no longer holds shows as invalidated instead of failing.

const engine = useStandin("engine");
const sessions = engine.role.sessions;

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  sessions.configure({ paceMs: 0 });
});

async function heldPermission(): Promise<{ sessionId: string; requestId: string }> {
  const record = sessions.createSession({ title: "perm" });
  const sessionId = record.id as string;
  await agentApi.prompt(sessionId, { text: "permission", clientRequestId: `req-${sessionId}` });
  await sessions.whenHeld(sessionId);
  const { requests } = await agentApi.listPendingPermissions();
  const open = (requests as Array<{ requestId: string; sessionId: string }>).find((r) => r.sessionId === sessionId);
  return { sessionId, requestId: open!.requestId };
}

describe("permission cards", () => {
  it.each(["allow", "deny"] as const)("%s reaches the engine and the card shows it", async (decision) => {
    const errors: string[] = [];
    const actions = createInteractionActions({ client: agentApi, reportError: (m) => errors.push(m) });
    const { sessionId, requestId } = await heldPermission();
    const done = actions.decidePermission(requestId, decision);
    // one decision at a time: a second click while the first is on its way sends nothing
    await actions.decidePermission(requestId, "always");
    await done;
    expect(actions.cardState(requestId)()).toEqual({ phase: "answered", value: decision });
    await sessions.whenIdle(sessionId);
    const { requests } = await agentApi.listPendingPermissions();
    expect(requests).toEqual([]);
    expect(errors).toEqual([]);
    const answers = engine.role.service.log.filter((r) => r.path === `/agent/permissions/${requestId}`);
    expect(answers).toHaveLength(1);
  });

  it("a request the engine no longer holds is invalidated, not reported", async () => {
    const errors: string[] = [];
    const actions = createInteractionActions({ client: agentApi, reportError: (m) => errors.push(m) });
    await actions.decidePermission("perm-gone", "allow");
    expect(actions.cardState("perm-gone")().phase).toBe("invalidated");
    expect(errors).toEqual([]);
  });
});
