import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import type { TextStorage } from "../../native/storage";
import { ROTATION_SEEN_KEY, acceptableApiKey, createCredentialStore } from "./credentialStore";

function memoryStorage(initial: Record<string, string> = {}): TextStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, readText: (k) => data[k], writeText: (k, v) => void (data[k] = v) };
}

function setup(seen: Record<string, string> = {}) {
  const clock = createFakeClock();
  const storage = memoryStorage(seen);
  const client = {
    getProviderAccounts: vi.fn(async (_p: string, opts?: { probe?: boolean }) => ({
      accounts: [
        { id: "a1", nickname: "main", disabledCause: null, ...(opts?.probe === false ? {} : { ok: true }) },
        { id: "a2", disabledCause: "revoked" },
      ],
    })),
    getApiKeyPool: vi.fn(async () => ({
      current: null as string | null,
      keys: [{ id: "k1", label: "", preview: "sk-…9f", key: "sk-secret", isCurrent: false }],
    })),
    getCredentialRotationHistory: vi.fn(async () => ({ records: [] as unknown[] })),
    addApiKey: vi.fn(async () => ({})),
  };
  const store = createCredentialStore({ client, clock, storage });
  return { clock, storage, client, store };
}

const probes = (client: ReturnType<typeof setup>["client"]) =>
  client.getProviderAccounts.mock.calls.filter(([, opts]) => opts?.probe !== false).length;

describe("credential loads", () => {
  it("probes once a minute when reopened, always when refreshing all, and shares a running load", async () => {
    const { clock, client, store } = setup();
    await Promise.all([store.loadAccounts("p"), store.loadAccounts("p")]);
    expect(client.getProviderAccounts).toHaveBeenCalledTimes(2);
    expect(store.of("p").accounts).toMatchObject({ probed: true });
    expect(store.of("p").accounts?.accounts[0].ok).toBe(true);

    await clock.advance(60_000);
    await store.loadAccounts("p");
    expect(probes(client)).toBe(1);
    // the quick answer did not replace the fresh probe
    expect(store.of("p").accounts?.accounts[0].ok).toBe(true);

    await clock.advance(1);
    await store.loadAccounts("p");
    expect(probes(client)).toBe(2);

    await store.refreshAll("p");
    expect(probes(client)).toBe(3);
  });

  it("marks only the kind that failed and keeps only the engine's preview of a key", async () => {
    const { client, store } = setup();
    client.getProviderAccounts.mockRejectedValue(new Error("down"));
    await store.refreshAll("p");
    expect(store.of("p").accountsFailed).toBe(true);
    expect(store.of("p").keysFailed).toBe(false);
    expect(store.of("p").pool?.keys[0]).toEqual({
      id: "k1",
      label: "",
      preview: "sk-…9f",
      isCurrent: false,
      addedAt: undefined,
    });
    expect(JSON.stringify(store.of("p"))).not.toContain("sk-secret");
  });

  it("serves from a current key before an enabled account", async () => {
    const { client, store } = setup();
    expect(store.servingSource("p")).toBe("none");
    await store.loadAccounts("p");
    expect(store.servingSource("p")).toBe("oauth");
    client.getApiKeyPool.mockResolvedValue({ current: "k1", keys: [] });
    await store.loadPool("p");
    expect(store.servingSource("p")).toBe("key");
  });
});

describe("API keys the user types", () => {
  it.each([
    ["a\nb", undefined],
    ["$x", undefined],
    ["!x", undefined],
    ["   ", undefined],
    [" sk ", "sk"],
  ])("%j is sent as %j", (typed, sent) => {
    expect(acceptableApiKey(typed)).toBe(sent);
  });

  it("refuses a key beginning with ! without a request, and sends the label only when given", async () => {
    const { client, store } = setup();
    await expect(store.addKey("p", "x", "!x")).rejects.toThrow();
    expect(client.addApiKey).not.toHaveBeenCalled();
    await expect(store.addKey("p", "  ", " sk ")).resolves.toEqual({ first: true });
    expect(client.addApiKey).toHaveBeenCalledWith("p", { key: "sk" });
  });
});

describe("rotation records seen", () => {
  it("stores now when there are none, and counts later records as unseen", async () => {
    const { clock, client, storage, store } = setup({ [ROTATION_SEEN_KEY]: '{"q": "bad", "r": 5}' });
    await store.loadRotation("p");
    store.markRotationsSeen("p");
    expect(JSON.parse(storage.data[ROTATION_SEEN_KEY])).toEqual({ r: 5, p: clock.now() });

    client.getCredentialRotationHistory.mockResolvedValue({
      records: [
        { ts: clock.now() - 10, outcome: "rotated" },
        { ts: clock.now() + 10, outcome: "exhausted" },
      ],
    });
    await store.loadRotation("p");
    expect(store.unseenRotations("p")).toBe(1);
    store.markRotationsSeen("p");
    expect(store.unseenRotations("p")).toBe(0);
  });
});
