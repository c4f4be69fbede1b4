import { beforeEach, describe, expect, it } from "vitest";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { createInteractionActions } from "./interactions";

// Permission and question cards against the stand-in engine: the decision reaches the held turn, a
// request the engine no longer holds shows as invalidated instead of failing, and a multi-choice
// answer is driven through the engine's follow-up questions.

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
    expect((requests as Array<{ sessionId: string }>).filter((r) => r.sessionId === sessionId)).toEqual([]);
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

describe("a multi-choice question", () => {
  type Question = Record<string, unknown> & { requestId: string; sessionId: string; title: string };
  const pending = async (sessionId: string) =>
    ((await agentApi.listPendingQuestions()).requests as Question[]).filter((r) => r.sessionId === sessionId);

  it.each([
    ["flips each option that changed, then says done", ["tests", "docs"], ["src", "tests", "docs"]],
    ["sends only the done option when the choice is what was preselected", ["src"], []],
  ])("%s", async (_, chosen, toggles) => {
    const errors: string[] = [];
    const actions = createInteractionActions({ client: agentApi, reportError: (m) => errors.push(m) });
    const sessionId = sessions.createSession({ title: "choices" }).id as string;
    await agentApi.prompt(sessionId, { text: "多选", clientRequestId: `req-${sessionId}` });
    await sessions.whenHeld(sessionId);
    const [first] = await pending(sessionId);
    expect(first.selectedOptions).toEqual(["src"]);
    await actions.resolveQuestionMulti(first, chosen);
    expect(actions.cardState(first.requestId)().phase).toBe("submitted");

    // The follow-ups of the same ask are answered as they come, as the session page does.
    const seen = new Set([first.requestId]);
    const titles: string[] = [];
    for (;;) {
      await Promise.race([sessions.whenHeld(sessionId), sessions.whenIdle(sessionId)]);
      const next = (await pending(sessionId)).find((r) => !seen.has(r.requestId));
      if (!next) break;
      seen.add(next.requestId);
      titles.push(next.title);
      await actions.noteQuestion(next);
    }
    await sessions.whenIdle(sessionId);

    const sent = engine.role.service.log
      .filter((r) => [...seen].some((id) => r.path === `/agent/questions/${id}`))
      .map((r) => (r.body as { answer: unknown }).answer);
    expect(sent).toEqual([...toggles, "✔ Done selecting"]);
    expect(titles).toEqual(toggles.map((_, i) => `(${i} selected) 这次要检查哪些目录？`));
    // The ask tool's end names the selection, which makes the card final.
    const { tools } = await agentApi.getMessages(sessionId, { limit: 30 });
    const ask = (tools as Array<{ tool: string; result?: { details?: unknown } }>).find((t) => t.tool === "ask");
    actions.noteAskEnded(first.requestId, ask?.result?.details);
    expect(actions.cardState(first.requestId)()).toEqual({ phase: "answered", value: chosen });
    expect(errors).toEqual([]);
  });
});
