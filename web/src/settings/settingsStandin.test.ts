import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDependencyStore } from "../home/dependencies";
import { agentApi } from "../services/agent";
import { systemClock } from "../shared/clock";
import { mint } from "../../../tools/standin/src/signing";
import { useStandin } from "../test-support/standin";
import { createCredentialStore } from "./credentials/credentialStore";
import { createOAuthFlow } from "./credentials/oauthFlow";
import { createMemoryStore } from "./memory/memoryStore";
import { createProvidersStore } from "./providers/providersStore";

// The settings stores against the stand-in engine, over real HTTP.

const engine = useStandin("engine");
const control = (path: string, body: unknown) =>
  fetch(`${engine.url}/__standin/${path}`, { method: "POST", body: JSON.stringify(body) }).then((r) => r.json());
const memoryStorage = () => {
  const data: Record<string, string> = {};
  return { readText: (k: string) => data[k], writeText: (k: string, v: string) => void (data[k] = v) };
};

beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await control("engine-providers", { reset: true });
  await control("engine-memory", { reset: true });
  await control("engine-subagent-roles", { reset: true });
});
afterEach(() => vi.useRealTimers());

describe("providers and credentials", () => {
  it("adds a custom provider whose key never comes back, and keeps only previews of pool keys", async () => {
    const store = createProvidersStore({
      client: agentApi,
      hub: { subscribeGlobal: () => () => {} },
      settings: { loadSettings: async () => ({}) },
      toast: vi.fn(),
    });
    await agentApi.addCustomProvider({
      name: "Mine",
      baseUrl: "https://llm.example/v1",
      apiKey: "sk-custom-secret",
      api: "openai-completions",
      models: [{ id: "m-a" }],
    });
    await store.reload();
    const custom = store.providers.find((p) => p.kind === "custom");
    expect(custom?.connected).toBe(true);
    expect(store.models.map((m) => m.ref)).toContain(`${custom?.id}/m-a`);

    const credentials = createCredentialStore({ client: agentApi, clock: systemClock, storage: memoryStorage() });
    await credentials.addKey("deepseek", "", " sk-typed-secret-9f2c ");
    expect(credentials.of("deepseek").pool?.keys.map((k) => k.preview)).toEqual(["sk-…9f2c"]);
    expect(credentials.servingSource("deepseek")).toBe("key");
    const answers = JSON.stringify([await agentApi.listProviders(), await agentApi.getApiKeyPool("deepseek")]);
    expect(answers).not.toContain("secret");
  });

  it("reads accounts quickly without a verdict, and with one when probed", async () => {
    const credentials = createCredentialStore({ client: agentApi, clock: systemClock, storage: memoryStorage() });
    const quick = (await agentApi.getProviderAccounts("kimi-code", { probe: false })) as { accounts: object[] };
    expect(quick.accounts[0]).not.toHaveProperty("ok");
    expect(quick.accounts[0]).not.toHaveProperty("report");
    await credentials.loadAccounts("kimi-code");
    const [first, disabled] = credentials.of("kimi-code").accounts!.accounts;
    expect(first).toMatchObject({ ok: true, disabledCause: null });
    expect(first.limits[0]).toMatchObject({ usedFraction: 0.8, status: "warning" });
    expect(disabled.disabledCause).toBe("refresh token revoked");
  });

  it("waits for the sign-in runtime, starts by itself when it is ready, and signs in through the page", async () => {
    // The runtime stays downloading until the test makes it ready, whatever the machine's pace.
    await control("engine-providers", { bun: "pending", bunMs: 3_600_000 });
    const hub = { subscribeGlobal: () => () => {} };
    const owner = createRoot((dispose) => {
      const deps = createDependencyStore({ client: agentApi, clock: systemClock, hub });
      const stop = deps.watch();
      const completed = vi.fn();
      const flow = createOAuthFlow({
        client: agentApi,
        clock: systemClock,
        providerId: "kimi-code",
        dependency: (id) => deps.items().find((item) => item.id === id),
        onCompleted: completed,
        onClosed: () => {},
      });
      return { flow, completed, refresh: deps.refresh, dispose: () => (stop(), dispose()) };
    });
    await owner.flow.start();
    expect(owner.flow.gate().kind).toBe("waiting");
    await control("engine-providers", { bun: "ready" });
    // the store hears of the runtime on its next read; the flow then starts again on its own
    await vi.waitFor(async () => {
      await owner.refresh();
      expect(owner.flow.phase()).toBe("waiting");
    }, 5_000);
    const url = owner.flow.status()?.verificationUrl;
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/agent\/providers\/oauth\/verify\?/);
    expect(await fetch(url!).then((r) => r.text())).toContain("Signed in");
    await vi.waitFor(() => expect(owner.completed).toHaveBeenCalledOnce(), 5_000);
    owner.dispose();
  });

  it("answers 404 for subagent roles when switched to an older engine", async () => {
    await control("engine-subagent-roles", { missing: true });
    const store = createProvidersStore({
      client: agentApi,
      hub: { subscribeGlobal: () => () => {} },
      settings: { loadSettings: async () => ({}) },
      toast: vi.fn(),
    });
    await store.loadSubagents();
    expect(store.subagents.state).toBe("unsupported");
  });
});

describe("the platform provider", () => {
  it("connects as the signed-in user, whom the engine's settings then hold", async () => {
    const token = mint({}, "vask-daemon", { sub: "10001", device_id: "d1", ttlSeconds: 60 });
    const read = (headers: Record<string, string> = {}) =>
      fetch(`${engine.url}/agent/settings`, { headers }).then((r) => r.json() as Promise<Record<string, any>>);
    const signedIn = await read({ Authorization: `Bearer ${token}` });
    expect(signedIn.rivivu?.user).toMatchObject({ email: "10001@users.vask.example" });
    const providers = (await agentApi.listProviders()) as { providers: { id: string; connected: boolean }[] };
    expect(providers.providers.find((p) => p.id === "rivivu")?.connected).toBe(true);
    await agentApi.disconnectProvider("rivivu");
    expect((await read()).rivivu?.user).toBeUndefined();
  });
});

describe("memory against a slow engine", () => {
  it("sends a field typed during a slow PUT after it, without wiping it", async () => {
    await control("engine-memory", { putDelayMs: 300 });
    const toast = vi.fn();
    const store = createMemoryStore({ client: agentApi, toast });
    await store.load();
    const backend = store.change({ backend: "mnemopi" });
    store.focusField("mnemopi.llmModel");
    store.setField("mnemopi.llmModel", "qwen");
    const saved = store.blurField("mnemopi.llmModel");
    store.focusField("mnemopi.dbPath");
    store.setField("mnemopi.dbPath", "/typing/still");
    await Promise.all([backend, saved]);
    await vi.waitFor(() => expect(store.busy()).toBe(false));
    const stored = (await agentApi.memory()) as { backend: string; mnemopi: Record<string, unknown> };
    expect(stored.backend).toBe("mnemopi");
    expect(stored.mnemopi).toMatchObject({ llmModel: "qwen", dbPath: null, scoping: "per-project" });
    expect(store.field("mnemopi.dbPath")).toBe("/typing/still");
    expect(toast).toHaveBeenCalledWith(expect.any(String), "info");
  });
});
