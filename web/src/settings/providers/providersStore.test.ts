import { describe, expect, it, vi } from "vitest";
import { AgentApiError } from "../../services/agent/errors";
import type { EngineEvent } from "../../sessions/engineEvent";
import { createProvidersStore } from "./providersStore";

function setup() {
  let providers: unknown[] = [
    { id: "rivivu", name: "Rivivu", kind: "rivivu", connected: true },
    { id: "deepseek", name: "DeepSeek", kind: "builtin", connected: false },
  ];
  let models: unknown[] = [
    { providerId: "rivivu", modelId: "pro", label: "Pro", capabilities: { vision: true } },
    { providerId: "rivivu", modelId: "lite", label: "Lite", capabilities: {} },
  ];
  let handler: ((event: EngineEvent) => unknown) | undefined;
  const client = {
    listProviders: vi.fn(async () => ({ providers })),
    listModels: vi.fn(async () => ({ models })),
    refreshModels: vi.fn(async () => ({})),
    disconnectProvider: vi.fn(async () => ({})),
    subagentModels: vi.fn(async (): Promise<unknown> => ({
      roles: { smol: { ref: "rivivu/pro:high", locked: true } },
    })),
    putSubagentModel: vi.fn(async (role: string, ref: unknown) => ({ roles: { [role]: { ref, locked: true } } })),
    memory: vi.fn(async () => ({ memoryLlm: { model: "m1", available: [{ id: "m1", label: "M1" }] } })),
    putMemory: vi.fn(async () => ({ memoryLlm: { model: "m2", available: [] }, requiresRestart: true })),
  };
  const toast = vi.fn();
  const stop = vi.fn();
  const store = createProvidersStore({
    client,
    hub: { subscribeGlobal: (h) => ((handler = h), stop) },
    settings: { loadSettings: vi.fn(async () => ({})) },
    toast,
  });
  return {
    client,
    toast,
    stop,
    store,
    emit: (type: string, data: Record<string, unknown>) => handler?.({ type, data }),
    change: (next: { providers?: unknown[]; models?: unknown[] }) => {
      providers = next.providers ?? providers;
      models = next.models ?? models;
    },
  };
}

describe("providers section lists", () => {
  it("keeps the identity of entries that did not change across reloads", async () => {
    const { store, change } = setup();
    await store.reload();
    const [platform, deepseek] = store.providers;
    const [pro, lite] = store.models;
    change({
      providers: [
        { id: "rivivu", name: "Rivivu", kind: "rivivu", connected: true },
        { id: "deepseek", name: "DeepSeek", kind: "builtin", connected: true },
      ],
      models: [
        { providerId: "rivivu", modelId: "pro", label: "Pro", capabilities: { vision: true } },
        { providerId: "rivivu", modelId: "lite", label: "Lite 2", capabilities: {} },
      ],
    });
    await store.reload();
    expect(store.providers[0]).toBe(platform);
    expect(store.models[0]).toBe(pro);
    expect(store.providers[1].connected).toBe(true);
    expect(store.models[1].label).toBe("Lite 2");
    expect([deepseek, lite]).toHaveLength(2);
  });

  it("shows the first failure as the error state, and later ones as a toast keeping the lists", async () => {
    const { client, toast, store } = setup();
    client.listModels.mockRejectedValueOnce(new Error("no engine"));
    await store.reload();
    expect([store.state(), store.error()]).toEqual(["error", "no engine"]);
    await store.reload();
    expect(store.state()).toBe("ready");
    client.listProviders.mockRejectedValueOnce(new Error("flaky"));
    await store.reload();
    expect(store.providers).toHaveLength(2);
    expect(toast).toHaveBeenCalledWith(expect.stringContaining("flaky"), "error");
  });

  it("reloads on a providers change or a completed sign-in while open, and refreshes the catalog behind", async () => {
    const { client, stop, store, emit } = setup();
    const close = store.open();
    await vi.waitFor(() => expect(client.listProviders).toHaveBeenCalledTimes(2));
    expect(client.refreshModels).toHaveBeenCalledWith(false);
    emit("config.updated", { key: "deps" });
    emit("provider.oauth", { state: "waiting" });
    expect(client.listProviders).toHaveBeenCalledTimes(2);
    emit("config.updated", { key: "providers" });
    emit("provider.oauth", { state: "completed" });
    expect(client.listProviders).toHaveBeenCalledTimes(4);
    close();
    expect(stop).toHaveBeenCalled();
  });
});

describe("subagent models", () => {
  it("reads the roles and the memory model, and tells an engine without them apart from a failure", async () => {
    const { client, toast, store } = setup();
    await store.loadSubagents();
    expect(store.subagents.roles.smol).toEqual({ ref: "rivivu/pro:high", locked: true });
    expect(store.subagents.roles.slow).toEqual({ ref: "default", locked: false });
    expect(store.subagents.memory?.model).toBe("m1");
    await store.setMemoryModel("m2");
    expect(client.putMemory).toHaveBeenCalledWith({ memoryLlmModel: "m2" });
    expect(toast).toHaveBeenCalledWith(expect.any(String), "info");

    client.subagentModels.mockRejectedValueOnce(new AgentApiError(404, { code: "not_found", message: "x" }));
    await store.loadSubagents();
    expect(store.subagents.state).toBe("unsupported");
    client.subagentModels.mockRejectedValueOnce(new Error("boom"));
    await store.loadSubagents();
    expect(store.subagents.state).toBe("error");
  });
});
