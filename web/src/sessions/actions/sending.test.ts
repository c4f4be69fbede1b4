import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { actionsHarness, heldStorage, httpError } from "../../test-support/sessionActionsHarness";
import { texts } from "../../test-support/sessionHarness";
import { heldQueueKey } from "./heldQueue";
import { REMOVE_ARM_MS } from "./sending";

// Sending prompts: what shows at once, how each failure ends, and the held queue around a turn.

const zh = TEXT_TABLES.zh;
const stored = (h: ReturnType<typeof actionsHarness>) => {
  const raw = h.storage.data.get(heldQueueKey("s1"));
  return raw ? (JSON.parse(raw) as Array<{ text: string; clientRequestId: string }>) : undefined;
};
const userMessages = (h: ReturnType<typeof actionsHarness>) =>
  h.store
    .timeline()
    .map((e) => h.store.getMessage(e.id)!)
    .filter((m) => m?.role === "user");

describe("sending a prompt", () => {
  it("shows it at once as a local message, then under the engine's id with its attachments", async () => {
    let release!: (answer: unknown) => void;
    const h = actionsHarness({ prompt: () => new Promise((r) => (release = r)) });
    const sent = h.actions.sendPrompt({ text: "  hello  ", attachments: [{ mime: "image/png", url: "data:x" }] });
    const [local] = userMessages(h);
    expect(local).toMatchObject({
      role: "user",
      parts: [{ id: "p_0", kind: "text", text: "hello" }],
      localAttachments: [{ mime: "image/png", url: "data:x" }],
    });
    expect(local.id).toMatch(/^local_/);
    expect(local.pending).toBe(false);
    expect(h.store.sending()).toBe(true);
    expect(h.prompts()[0]).toEqual({
      text: "hello",
      clientRequestId: local.clientRequestId,
      attachments: [{ mime: "image/png", url: "data:x" }],
    });
    release({ messageId: "m1", stopEpisode: { epoch: 2, count: 0, phase: "idle" } });
    await sent;
    expect(userMessages(h).map((m) => [m.id, m.localAttachments])).toEqual([["m1", local.localAttachments]]);
    expect(h.store.stopEpisode()).toMatchObject({ epoch: 2 });
  });

  it("does nothing for an empty text without attachments", async () => {
    const h = actionsHarness();
    await h.actions.sendPrompt({ text: "  \n " });
    expect(h.calls).toEqual([]);
    expect(h.store.timeline()).toEqual([]);
  });

  it("steers a running turn: queued, pending and marked steering", async () => {
    const h = actionsHarness({ prompt: () => ({ messageId: "m2" }) });
    h.status("busy");
    await h.actions.sendPrompt({ text: "also this" });
    expect(h.prompts()[0].queue).toBe("steer");
    expect(userMessages(h)[0]).toMatchObject({ id: "m2", pending: true, steering: true });
  });

  it.each([
    {
      name: "a failure shows the message failed with its status, and the composer is told",
      error: httpError(500, "boom"),
      failReason: "boom（HTTP 500）",
    },
    { name: "a failure without status gives the bare message", error: new Error("offline"), failReason: "offline" },
  ])("$name", async ({ error, failReason }) => {
    const h = actionsHarness({
      prompt: () => {
        throw error;
      },
    });
    await expect(h.actions.sendPrompt({ text: "hi" })).rejects.toBe(error);
    expect(userMessages(h)[0]).toMatchObject({ failed: true, pending: false, failReason });
    expect(h.store.sending()).toBe(false);
  });

  it("a 409 on a normal prompt holds it in place of the local message; the turn's completion sends it", async () => {
    let answer = (): unknown => {
      throw httpError(409, "busy");
    };
    const h = actionsHarness({ prompt: () => answer() });
    await h.actions.sendPrompt({ text: "later" });
    const [held] = userMessages(h);
    expect(held).toMatchObject({ heldQueue: true, pending: true });
    expect(held.id).toMatch(/^q_/);
    expect(h.actions.held()).toHaveLength(1);
    expect(stored(h)).toEqual([expect.objectContaining({ text: "later", clientRequestId: held.clientRequestId })]);
    const firstRequest = h.prompts()[0].clientRequestId;
    expect(held.clientRequestId).toBe(firstRequest);

    answer = () => ({ messageId: "m9" });
    h.status("busy");
    h.status("idle", "completed");
    await h.settle();
    expect(h.prompts()[1]).toEqual({ text: "later", clientRequestId: firstRequest });
    expect(h.actions.held()).toEqual([]);
    expect(stored(h)).toBeUndefined();
    expect(texts(h.store)).toEqual(["later"]);
  });

  it("nothing more when the view's receipts already hold the request", async () => {
    const h = actionsHarness();
    h.answers.prompt = (_id: string, body: { clientRequestId: string }) => {
      h.store.applyEvent({
        type: "session.view",
        sessionId: "s1",
        data: {
          version: 1,
          boot: "b",
          epoch: "e",
          revision: 1,
          kind: "snapshot",
          items: [],
          receipts: { mx: { state: "queued", clientRequestId: body.clientRequestId } },
        },
      });
      throw httpError(502);
    };
    await expect(h.actions.sendPrompt({ text: "hi" })).resolves.toBeUndefined();
    expect(userMessages(h).some((m) => m.failed)).toBe(false);
  });

  it("a retry sends the failed prompt again under its request id; remove drops it", async () => {
    let fail = true;
    const h = actionsHarness({
      prompt: () => {
        if (fail) throw httpError(500);
        return { messageId: "m3" };
      },
    });
    await h.actions.sendPrompt({ text: "one" }).catch(() => undefined);
    await h.actions.sendPrompt({ text: "two" }).catch(() => undefined);
    const [first, second] = userMessages(h);
    fail = false;
    await h.actions.retryFailed(first.id);
    expect(h.prompts()[2]).toEqual({ text: "one", clientRequestId: first.clientRequestId });
    h.actions.removeFailed(second.id);
    expect(userMessages(h).map((m) => m.id)).toEqual(["m3"]);
  });
});

describe("the held queue", () => {
  it("sends three held prompts as one, joined by blank lines, under the first one's request id", async () => {
    const h = actionsHarness({
      prompt: () => {
        throw httpError(409);
      },
    });
    for (const text of ["a", "b", "c"]) await h.actions.sendPrompt({ text });
    const firstId = h.actions.held()[0].clientRequestId;
    h.answers.prompt = () => ({ messageId: "m1" });
    h.status("idle", "completed");
    await h.settle();
    expect(h.prompts().at(-1)).toEqual({ text: "a\n\nb\n\nc", clientRequestId: firstId });
    expect(userMessages(h).map((m) => m.id)).toEqual(["m1"]);
  });

  it("is restored from storage at creation, dropping empty texts and filling missing ids", () => {
    const storage = heldStorage({
      [heldQueueKey("s1")]: JSON.stringify([{ text: "kept", createdAt: 5 }, { id: "q_x", text: "  " }, 7]),
    });
    const h = actionsHarness({}, storage);
    const [item] = h.actions.held();
    expect(h.actions.held()).toHaveLength(1);
    expect(item).toMatchObject({ text: "kept", createdAt: 5 });
    expect(item.id).toMatch(/^q_/);
    expect(item.clientRequestId).toBeTruthy();
    expect(userMessages(h)).toEqual([expect.objectContaining({ id: item.id, heldQueue: true })]);
  });

  it("offers to resume after an abort once per terminal time; the offer sends the held items and drains", async () => {
    const h = actionsHarness({
      prompt: () => {
        throw httpError(409);
      },
    });
    await h.actions.sendPrompt({ text: "wait" });
    h.status("idle", "aborted", 1000);
    h.store.applyEvent({
      type: "session.status",
      sessionId: "s1",
      ts: 1000,
      data: { status: "idle", reason: "aborted" },
    });
    expect(h.toasts.map((t) => t.text)).toEqual([zh["session.queue.resumeOffer"].replace("{count}", "1")]);
    h.answers.prompt = () => ({ messageId: "m1" });
    h.store.applyEvent({ type: "queue.snapshot", sessionId: "s1", data: { steering: 0, followUp: 2, items: [] } });
    h.toasts[0].onClick!();
    await h.settle();
    expect(h.prompts().at(-1)).toMatchObject({ text: "wait" });
    expect(h.calls.some((c) => c.op === "drainQueuedMessages")).toBe(true);
  });

  it("removing a held item takes two clicks within three seconds", async () => {
    const h = actionsHarness({
      prompt: () => {
        throw httpError(409);
      },
    });
    await h.actions.sendPrompt({ text: "x" });
    const id = h.actions.held()[0].id;
    h.actions.removeHeld(id);
    expect(h.actions.removeArmed()).toBe(id);
    await h.clock.advance(REMOVE_ARM_MS);
    expect(h.actions.removeArmed()).toBeNull();
    h.actions.removeHeld(id);
    expect(h.actions.held()).toHaveLength(1);
    h.actions.removeHeld(id);
    expect(h.actions.held()).toEqual([]);
    expect(userMessages(h)).toEqual([]);
    expect(stored(h)).toBeUndefined();
  });

  it("inserting while busy steers the item; a failure puts it back in front", async () => {
    const h = actionsHarness({
      prompt: () => {
        throw httpError(409);
      },
    });
    await h.actions.sendPrompt({ text: "first" });
    await h.actions.sendPrompt({ text: "second" });
    h.status("busy");
    h.answers.prompt = () => {
      throw httpError(500);
    };
    await h.actions.insertHeld(h.actions.held()[1].id);
    expect(h.prompts().at(-1)).toMatchObject({ text: "second", queue: "steer" });
    expect(h.actions.held().map((i) => i.text)).toEqual(["second", "first"]);
    expect(h.toasts.at(-1)).toMatchObject({ text: zh["session.queue.insertFailed"], level: "error" });
  });
});

describe("the engine's queue", () => {
  it.each([
    { name: "a drain refused as busy", status: 409, text: zh["session.queue.drainBusy"], level: "info" },
    { name: "a drain that failed otherwise", status: 500, text: zh["session.queue.drainFailed"], level: "error" },
  ])("$name says so", async ({ status, text, level }) => {
    const h = actionsHarness({
      drainQueuedMessages: () => {
        throw httpError(status);
      },
    });
    expect(await h.actions.drainNow()).toBe(false);
    expect(h.toasts).toEqual([{ text, level, onClick: undefined }]);
  });

  it("a withdrawal the engine refuses shows its message", async () => {
    const h = actionsHarness({
      recallQueuedMessage: () => {
        throw httpError(409, "already delivered");
      },
    });
    expect(await h.actions.recallQueued("m4")).toBe(false);
    expect(h.calls[0].args).toEqual(["s1", "m4"]);
    expect(h.toasts[0].text).toBe(`${zh["session.queue.recallFailed"]}：already delivered`);
  });
});
