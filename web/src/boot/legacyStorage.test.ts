import { beforeEach, describe, expect, it, vi } from "vitest";
import { LEGACY_MIGRATED_KEY, LEGACY_MIGRATED_V2_KEY, migrateLegacyStorage, renamedKey } from "./legacyStorage";

const NOW = () => new Date("2026-01-02T03:04:05.678Z");
const contents = () =>
  Object.fromEntries(
    Object.keys(localStorage)
      .sort()
      .map((k) => [k, localStorage.getItem(k)]),
  );

beforeEach(() => localStorage.clear());

describe("legacy storage migration", () => {
  it.each([
    ["tond:sidebar", "vask:sidebar"],
    ["Tond.Layout", "Vask.Layout"],
    ["TOND_LIST", "VASK_LIST"],
    ["x-tond-Tond-TOND", "x-vask-Vask-VASK"],
    ["tOND:mixed", "tOND:mixed"],
  ])("renames %s to %s", (from, to) => {
    expect(renamedKey(from)).toBe(to);
  });

  it("first pass copies (old keys stay, existing keys win, prompt configs are rewritten); second pass moves the agent keys", () => {
    localStorage.setItem("tond:agent-settings", '{"display":{"language":"en"}}');
    localStorage.setItem("tond:layout", "wide");
    localStorage.setItem("vask:layout", "narrow");
    localStorage.setItem("tond:prompt-configs", '["update-tond","update-tond-2"]');
    localStorage.setItem("tOND:odd", "1");
    localStorage.setItem("tond:agent-queue:s1", "[1]");
    migrateLegacyStorage(localStorage, NOW);
    expect(contents()).toEqual({
      "tOND:odd": "1",
      "tond:layout": "wide",
      "tond:prompt-configs": '["update-tond","update-tond-2"]',
      "vask:agent-queue:s1": "[1]",
      "vask:agent-settings": '{"display":{"language":"en"}}',
      "vask:layout": "narrow",
      "vask:prompt-configs": '["update-vask","update-vask-2"]',
      [LEGACY_MIGRATED_KEY]: "2026-01-02T03:04:05.678Z",
      [LEGACY_MIGRATED_V2_KEY]: "2026-01-02T03:04:05.678Z",
    });
  });

  it("the second pass overwrites the new key with the old value and removes the old key", () => {
    localStorage.setItem(LEGACY_MIGRATED_KEY, "earlier");
    localStorage.setItem("tond:agent-settings", "old");
    localStorage.setItem("vask:agent-settings", "new");
    localStorage.setItem("tond:agent-home-selection", "sel");
    localStorage.setItem("tond:other", "stays");
    migrateLegacyStorage(localStorage, NOW);
    expect(localStorage.getItem("vask:agent-settings")).toBe("old");
    expect(localStorage.getItem("tond:agent-settings")).toBeNull();
    expect(localStorage.getItem("vask:agent-home-selection")).toBe("sel");
    expect(localStorage.getItem("tond:other")).toBe("stays");
    expect(localStorage.getItem("vask:other")).toBeNull();
  });

  it("runs each pass once; a failing storage ends it silently and it retries next time", () => {
    localStorage.setItem("tond:a", "1");
    migrateLegacyStorage(localStorage, NOW);
    localStorage.setItem("tond:b", "2");
    migrateLegacyStorage(localStorage, NOW);
    expect(localStorage.getItem("vask:b")).toBeNull();

    localStorage.clear();
    localStorage.setItem("tond:c", "3");
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => migrateLegacyStorage(localStorage, NOW)).not.toThrow();
    setItem.mockRestore();
    expect(localStorage.getItem(LEGACY_MIGRATED_KEY)).toBeNull();
    migrateLegacyStorage(localStorage, NOW);
    expect(localStorage.getItem("vask:c")).toBe("3");
  });
});
