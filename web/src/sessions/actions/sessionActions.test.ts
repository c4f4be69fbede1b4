import { describe, expect, it, vi } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { heldStorage, httpError } from "../../test-support/sessionActionsHarness";
import { scriptedClient, sessionHarness } from "../../test-support/sessionHarness";
import { createSessionActionsRegistry } from "./sessionActions";

// The window's registry: each store's actions live as long as the store, and the composer's slash
// actions reach the one that carries them out.

const zh = TEXT_TABLES.zh;

function registry() {
  const toasts: string[] = [];
  const navigate = vi.fn();
  const client = {
    prompt: vi.fn(async () => ({})),
    abort: vi.fn(async () => ({})),
    subagentAbort: vi.fn(async () => ({})),
    drainQueuedMessages: vi.fn(async () => ({})),
    recallQueuedMessage: vi.fn(async () => ({})),
    compactSession: vi.fn(async () => ({ compacted: true })),
    setTodos: vi.fn(async () => ({})),
  };
  const h = sessionHarness(scriptedClient().client);
  const r = createSessionActionsRegistry({
    client,
    clock: h.clock,
    storage: heldStorage(),
    toast: (text) => void toasts.push(text),
    navigate,
  });
  const detach = r.attach(h.store);
  return { r, h, client, toasts, navigate, detach };
}

describe("the session actions registry", () => {
  it("runs each slash action where it belongs", async () => {
    const { r, client, toasts, navigate } = registry();
    const branch = vi.fn();
    r.handleSlash({ branch });
    r.runSlashAction("s1", "compact", " keep it short ");
    expect(client.compactSession).toHaveBeenCalledWith("s1", "keep it short");
    r.runSlashAction("s1", "loop", "");
    expect(r.get("s1")!.loop().phase).toBe("armed");
    r.runSlashAction("s1", "plan", "");
    r.runSlashAction("s1", "extensions", "");
    r.runSlashAction("s1", "branch", "");
    expect(toasts).toContain(zh["slash.action.plan.unavailable"]);
    expect(navigate).toHaveBeenCalledWith("/settings/extensions");
    expect(branch).toHaveBeenCalledWith("s1", "");
  });

  it("ends a store's actions with it: a finished turn no longer reaches them, and sending says the session is not open", async () => {
    const { r, h, client, detach } = registry();
    r.runSlashAction("s1", "loop", "2 again");
    detach();
    expect(r.get("s1")).toBeUndefined();
    await expect(r.composerHandOff().sendPrompt!("s1", { text: "hi", attachments: [] })).rejects.toThrow("s1");
    h.store.applyEvent({ type: "session.status", sessionId: "s1", data: { status: "idle", reason: "completed" } });
    await h.clock.advance(0);
    expect(client.prompt).toHaveBeenCalledTimes(1);
  });

  it("gives the transcript the held prompt armed for removal and a cut-off reply's continuation", async () => {
    const { r, client, toasts } = registry();
    const port = r.transcriptActions("s1");
    client.prompt.mockRejectedValueOnce(httpError(409));
    await r.get("s1")!.sendPrompt({ text: "later" });
    const [held] = r.get("s1")!.held();
    expect(port.removeArmed!()).toBeNull();
    port.removePrompt!(held.id);
    expect(port.removeArmed!()).toBe(held.id);

    client.prompt.mockRejectedValueOnce(new Error("engine gone"));
    port.continueReply!("m1");
    await vi.waitFor(() => expect(toasts).toContain(`${zh["session.sendFailed"]}：engine gone`));
    port.continueReply!("m1");
    await vi.waitFor(() => expect(client.prompt).toHaveBeenCalledTimes(3));
    expect(client.prompt.mock.calls[2]).toEqual([
      "s1",
      expect.objectContaining({ text: zh["session.continuePrompt"] }),
    ]);
  });
});
