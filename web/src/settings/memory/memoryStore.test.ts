import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { type MemoryConfig, createMemoryStore, knobValue } from "./memoryStore";
import { bankLabel, createConfirmation, currentBankName, exportFileName, validPhone } from "./memoryRules";

const stored = (): MemoryConfig => ({
  backend: "mnemopi",
  knobs: { maxRolloutAgeDays: 30 },
  mnemopi: { dbPath: "/data/a", bank: null, autoRecall: true },
  hindsight: { apiUrl: null },
});

/** A client whose PUTs wait until the test answers them, deep-merging like the engine. */
function setup() {
  let config = stored();
  const pending: (() => void)[] = [];
  const merge = (base: MemoryConfig, part: MemoryConfig): MemoryConfig => {
    const out: MemoryConfig = { ...base };
    for (const [k, v] of Object.entries(part))
      out[k] =
        v && typeof v === "object" && !Array.isArray(v) ? merge((base[k] as MemoryConfig) ?? {}, v as MemoryConfig) : v;
    return out;
  };
  const client = {
    memory: vi.fn(async () => config),
    putMemory: vi.fn(
      (part: MemoryConfig) =>
        new Promise<unknown>((resolve) =>
          pending.push(() => {
            config = merge(config, part);
            resolve({ ...config, requiresRestart: "knobs" in part });
          }),
        ),
    ),
    clearMemory: vi.fn(async () => ({})),
  };
  const toast = vi.fn();
  const store = createMemoryStore({ client, toast });
  const answerNext = async () => {
    pending.shift()?.();
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { client, toast, store, answerNext };
}

describe("memory configuration writes", () => {
  it("sends a field left during a slow PUT after it, and keeps what is being typed", async () => {
    const { client, store, answerNext } = setup();
    await store.load();
    void store.change({ backend: "hindsight" });
    expect(store.busy()).toBe(true);

    // a toggle made meanwhile is ignored; it keeps showing the stored value
    await store.change({ mnemopi: { autoRecall: false } });
    // one field is left with a new value, a second one is still being typed in
    store.focusField("mnemopi.dbPath");
    store.setField("mnemopi.dbPath", " /data/b ");
    void store.blurField("mnemopi.dbPath");
    store.focusField("hindsight.apiUrl");
    store.setField("hindsight.apiUrl", "https://mem.exa");
    expect(client.putMemory).toHaveBeenCalledTimes(1);

    await answerNext();
    expect(store.field("mnemopi.dbPath")).toBe(" /data/b ");
    expect(store.field("hindsight.apiUrl")).toBe("https://mem.exa");
    expect(client.putMemory).toHaveBeenCalledTimes(2);
    expect(client.putMemory).toHaveBeenLastCalledWith({ mnemopi: { dbPath: "/data/b" } });

    await answerNext();
    expect(store.config()?.mnemopi).toMatchObject({ dbPath: "/data/b", autoRecall: true });
    expect(store.field("mnemopi.dbPath")).toBe("/data/b");
    expect(store.field("hindsight.apiUrl")).toBe("https://mem.exa");
    expect(client.putMemory).toHaveBeenCalledTimes(2);
  });

  it("sends only the newest waiting value of a field, and nothing for an unchanged one", async () => {
    const { client, store, answerNext } = setup();
    await store.load();
    void store.change({ backend: "local" });
    for (const text of ["/x", "/y"]) {
      store.focusField("mnemopi.dbPath");
      store.setField("mnemopi.dbPath", text);
      void store.blurField("mnemopi.dbPath");
    }
    await answerNext();
    await answerNext();
    expect(client.putMemory.mock.calls.map(([body]) => body)).toEqual([
      { backend: "local" },
      { mnemopi: { dbPath: "/y" } },
    ]);
    store.focusField("mnemopi.dbPath");
    await store.blurField("mnemopi.dbPath");
    expect(client.putMemory).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["0", "refused"],
    ["abc", "refused"],
    ["-3", "refused"],
    ["", null],
    ["  ", null],
    ["45", 45],
  ])("knob %j: %s", async (text, outcome) => {
    expect(knobValue(text)).toBe(outcome === "refused" ? undefined : outcome);
    const { client, toast, store, answerNext } = setup();
    await store.load();
    store.focusField("knobs.maxRolloutAgeDays");
    store.setField("knobs.maxRolloutAgeDays", text);
    void store.blurField("knobs.maxRolloutAgeDays");
    if (outcome === "refused") {
      expect(client.putMemory).not.toHaveBeenCalled();
      expect(toast).toHaveBeenCalledWith(expect.any(String), "warning");
      expect(store.field("knobs.maxRolloutAgeDays")).toBe("30");
    } else {
      expect(client.putMemory).toHaveBeenCalledWith({ knobs: { maxRolloutAgeDays: outcome } });
      await answerNext();
      expect(toast).toHaveBeenCalledWith(expect.any(String), "info");
    }
  });

  it("shows a load failure and a write failure's message, keeping the shown configuration", async () => {
    const { client, toast, store } = setup();
    client.memory.mockRejectedValueOnce(new Error("engine down"));
    await store.load();
    expect([store.state(), store.error()]).toEqual(["error", "engine down"]);
    await store.load();
    client.putMemory.mockRejectedValueOnce(new Error("refused"));
    await store.change({ backend: "off" });
    expect(toast).toHaveBeenCalledWith("refused", "error");
    expect(store.config()?.backend).toBe("mnemopi");
    expect(store.busy()).toBe(false);
  });
});

describe("memory rules", () => {
  it.each([
    ["+86 138-0000-01", true],
    ["13800000001", true],
    ["12345", false],
    ["123456", true],
    ["+1234567890123456789012", false],
    ["138-0000-000-", false],
    ["abc12345", false],
  ])("phone %j is %s", (phone, ok) => {
    expect(validPhone(phone)).toBe(ok);
  });

  it("names the current bank from the scoping and exports under the local date", () => {
    expect(currentBankName({ hindsight: { scoping: "per-project" }, workspaceName: "demo" })).toBe("rud-demo");
    expect(currentBankName({ hindsight: { scoping: "per-project" } })).toBe("rud");
    expect(currentBankName({ hindsight: { scoping: "global", bankId: "team" } })).toBe("team");
    expect(currentBankName({ hindsight: { scoping: "global", bankId: "" } })).toBe("rud");
    expect(bankLabel("u1:team:docs")).toBe("team:docs");
    expect(exportFileName("u1:team", new Date(2026, 0, 5, 23, 59))).toBe("memory-team-20260105.json");
  });

  it("confirms on a second press within three seconds, and starts over after", async () => {
    const clock = createFakeClock();
    const confirm = createConfirmation(clock);
    expect(confirm.press()).toBe(false);
    await clock.advance(2_999);
    expect(confirm.press()).toBe(true);
    expect(confirm.press()).toBe(false);
    await clock.advance(3_000);
    expect(confirm.armed()).toBe(false);
    expect(confirm.press()).toBe(false);
    expect(confirm.armed()).toBe(true);
  });
});
