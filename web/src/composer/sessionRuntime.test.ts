import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { AgentApiError } from "../services/agent/errors";
import { createFakeClock } from "../test-support/fakeClock";
import { type ModelChoice, createSessionRuntime } from "./sessionRuntime";

const partial = () => new AgentApiError(409, { code: "configuration.partial_success", message: "partly applied" });
const never = () => new Promise<never>(() => undefined);

function setup(client: { model?: () => Promise<unknown>; refresh?: () => Promise<boolean> } = {}) {
  const clock = createFakeClock();
  const [model, setModel] = createSignal<ModelChoice | undefined>({ providerId: "p", modelId: "old" });
  let ids = 0;
  const setSessionModel = vi.fn(client.model ?? (async () => ({})));
  const refresh = vi.fn(
    client.refresh ??
      (async () => {
        setModel({ providerId: "p", modelId: "new" });
        return true;
      }),
  );
  const toasts: Array<[string, string]> = [];
  const runtime = createRoot(() =>
    createSessionRuntime({
      sessionId: "s1",
      client: { setSessionModel, setSessionThinkingLevel: vi.fn(async () => ({})) },
      clock,
      newOperationId: () => `op-${++ids}`,
      refresh,
      model,
      thinkingLevel: () => "high",
      toast: (text, level) => toasts.push([text, level]),
      busyText: () => "switching",
    }),
  );
  return { clock, runtime, setSessionModel, refresh, toasts };
}

const choice = { providerId: "p", modelId: "new" };

describe("session model change", () => {
  it("shows the choice at once, sends it from the session UI and retries a partial success once with a new id", async () => {
    const { clock, runtime, setSessionModel, refresh, toasts } = setup({
      model: vi.fn().mockRejectedValueOnce(partial()).mockResolvedValueOnce({}),
    });
    const done = runtime.chooseModel(choice);
    expect(runtime.model()).toEqual(choice);
    expect(await runtime.chooseModel({ providerId: "p", modelId: "other" })).toBe(false);
    expect(toasts).toEqual([["switching", "info"]]);
    await clock.settle();
    expect(await done).toBe(true);
    expect(setSessionModel.mock.calls).toEqual([
      ["s1", choice, { source: "session-ui", operationId: "op-1" }],
      ["s1", choice, { source: "session-ui", operationId: "op-2" }],
    ]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(runtime.model()).toEqual(choice);
    expect(runtime.switching()).toBe(false);
  });

  it("a second partial success fails: the session is read again, the error shown and the old value back", async () => {
    const { runtime, setSessionModel, refresh, toasts } = setup({
      model: async () => Promise.reject(partial()),
      refresh: async () => true,
    });
    expect(await runtime.chooseModel(choice)).toBe(false);
    expect(setSessionModel).toHaveBeenCalledTimes(2);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([["partly applied", "error"]]);
    expect(runtime.model()).toEqual({ providerId: "p", modelId: "old" });
  });

  it("times out after 8 s, then gives the re-read 3 s", async () => {
    const { clock, runtime, toasts } = setup({ model: never, refresh: never });
    const done = runtime.chooseModel(choice);
    await clock.advance(7_999);
    expect(toasts).toEqual([]);
    await clock.advance(1);
    await clock.advance(2_999);
    expect(toasts).toEqual([]);
    await clock.advance(1);
    expect(await done).toBe(false);
    expect(toasts).toEqual([
      ["Session reconciliation timed out.", "warning"],
      ["The operation timed out.", "error"],
    ]);
  });
});
