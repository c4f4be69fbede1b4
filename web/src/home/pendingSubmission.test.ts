import { beforeAll, describe, expect, it } from "vitest";
import { agentApi, createClientRequestId, isPromptAccepted } from "../services/agent";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import {
  PROMPT_ACCEPTANCE_UNKNOWN,
  SUBMISSION_IN_PROGRESS,
  type SubmissionInput,
  createPendingSubmission,
  sameSubmission,
} from "./pendingSubmission";

const image = { mime: "image/png", name: "a.png", size: 4, url: "data:image/png;base64,AAAA" };
const BASE: SubmissionInput = {
  text: "fix the build",
  attachments: [image],
  model: { providerId: "rivivu", modelId: "rivivu-pro" },
  thinkingLevel: "high",
  workspace: "/home/user/projects/demo",
};

describe("which submissions are the same", () => {
  it.each<[string, Partial<SubmissionInput>, boolean]>([
    ["identical content", {}, true],
    ["a copy of the attachment list", { attachments: [{ ...image, stagingRef: "other" }] }, true],
    ["other text", { text: "fix the tests" }, false],
    ["another model", { model: { providerId: "rivivu", modelId: "rivivu-lite" } }, false],
    ["another thinking level", { thinkingLevel: "low" }, false],
    ["another workspace", { workspace: "/home/user/projects/notes" }, false],
    ["a purpose", { purpose: "memory-repair" }, false],
    ["an attachment of another size", { attachments: [{ ...image, size: 5 }] }, false],
    ["an attachment at another url", { attachments: [{ ...image, url: "" }] }, false],
    ["no attachments", { attachments: [] }, false],
  ])("%s", (_name, change, same) => {
    expect(sameSubmission(BASE, { ...BASE, ...change })).toBe(same);
  });
});

describe("starting a session from the home against the engine", () => {
  const engine = useStandin("engine");
  const reconcileModes: string[] = [];
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });

  const open = () => {
    const clock = createFakeClock();
    const store = createPendingSubmission({
      client: {
        createSession: (input) => agentApi.createSession(input),
        prompt: (id, body) => agentApi.prompt(id, body),
        getReconcile: (id, mode) => (reconcileModes.push(mode), agentApi.getReconcile(id, mode)),
      },
      clock,
      newRequestId: createClientRequestId,
      isPromptAccepted,
    });
    return { store, clock };
  };
  const requests = () =>
    engine.role.service.log.map((r) => `${r.method} ${r.path.replace(/sess_\w+|[\w-]{20,}/g, "<id>")}`);

  it("creates the session, sends the prompt with the workspace header, and ends ready", async () => {
    const { store } = open();
    const result = await store.submit({ ...BASE, attachments: [] });
    expect(result.ok).toBe(true);
    expect(store.status()).toBe("ready");
    const [create, prompt] = engine.role.service.log;
    const made = (await agentApi.getSession(store.current()?.sessionId as string)) as { workspace?: unknown };
    expect(made.workspace).toBe(BASE.workspace);
    expect(create.body).toMatchObject({ model: BASE.model, clientRequestId: store.current()?.clientRequestId });
    expect(prompt.body).toMatchObject({ text: BASE.text, thinkingLevel: "high", projectionVersion: 1 });
    expect(prompt.path).toBe(`/agent/sessions/${store.current()?.sessionId}/prompt`);
  });

  it("a failed creation retried with unchanged text reuses its request id and start time", async () => {
    const { store, clock } = open();
    engine.setFaults([{ method: "POST", path: "/agent/sessions", status: 503 }]);
    const failed = await store.submit(BASE);
    expect(failed.ok).toBe(false);
    const first = store.current();
    expect(first?.status).toBe("error");
    expect(first?.sessionId).toBeUndefined();

    engine.setFaults([]);
    await clock.advance(5_000);
    // The home puts a failed submission back into its composer and resets; sending it again retries.
    store.reset();
    expect(store.status()).toBe("idle");
    const retried = await store.submit(BASE);
    expect(retried.ok).toBe(true);
    expect(store.current()?.clientRequestId).toBe(first?.clientRequestId);
    expect(store.current()?.since).toBe(first?.since);
  });

  it("a retry after the prompt failed keeps the session, looks at it lightly first, and does not create another", async () => {
    const { store } = open();
    engine.setFaults([{ method: "POST", path: "/agent/sessions/*", status: 500 }]);
    await store.submit(BASE);
    const failed = store.current();
    expect(failed?.sessionId).toBeTruthy();

    engine.setFaults([]);
    engine.role.service.log.length = 0;
    await store.submit(BASE);
    expect(requests()).toEqual(["GET /agent/sessions/<id>/reconcile", "POST /agent/sessions/<id>/prompt"]);
    expect(reconcileModes).toEqual(["light"]);
    expect(store.current()).toMatchObject({
      status: "ready",
      sessionId: failed?.sessionId,
      clientRequestId: failed?.clientRequestId,
    });
  });

  it("changed text after a failure is a new submission with a new request id", async () => {
    const { store } = open();
    engine.setFaults([{ method: "POST", path: "/agent/sessions", status: 503 }]);
    await store.submit(BASE);
    const first = store.current()?.clientRequestId;
    engine.setFaults([]);
    await store.submit({ ...BASE, text: "fix the build, please" });
    expect(store.current()?.clientRequestId).not.toBe(first);
  });

  it("joins an identical running submission, refuses a different one, and refuses anything under protectExisting", async () => {
    const { store } = open();
    engine.setFaults([{ method: "POST", path: "/agent/sessions", delayMs: 300 }]);
    const running = store.submit(BASE);
    const joined = store.submit({ ...BASE, attachments: [{ ...image }] });
    const other = await store.submit({ ...BASE, text: "something else" });
    const repair = await store.submit(BASE, { protectExisting: true });
    expect(other).toMatchObject({ ok: false, code: SUBMISSION_IN_PROGRESS });
    expect(repair).toMatchObject({ ok: false, code: SUBMISSION_IN_PROGRESS });
    expect(await joined).toBe(await running);
    expect(engine.role.service.log.filter((r) => r.method === "POST" && r.path === "/agent/sessions")).toHaveLength(1);
    // Waiting to be taken by its page, it still refuses a repair.
    expect(await store.submit({ ...BASE, purpose: "memory-repair" }, { protectExisting: true })).toMatchObject({
      ok: false,
    });
  });

  it("an answer that does not confirm the prompt fails the submission", async () => {
    const { store } = open();
    engine.setFaults([
      { method: "POST", path: "/agent/sessions/*", status: 200, body: { status: "acceptance_unknown" } },
    ]);
    const result = await store.submit(BASE);
    expect(result).toMatchObject({ ok: false, code: PROMPT_ACCEPTANCE_UNKNOWN });
    expect(store.current()?.errorCode).toBe(PROMPT_ACCEPTANCE_UNKNOWN);
  });
});
