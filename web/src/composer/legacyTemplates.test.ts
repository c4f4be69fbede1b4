import { describe, expect, it, vi } from "vitest";
import { LEGACY_MIGRATED_KEY, LEGACY_TEMPLATES_KEY, migrateLegacyTemplates } from "./legacyTemplates";

function memory(initial: Record<string, string>) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    readText: (key: string) => values.get(key),
    writeText: (key: string, value: string) => void values.set(key, value),
    removeKey: (key: string) => void values.delete(key),
  };
}

describe("legacy templates", () => {
  const legacy = JSON.stringify([
    { name: "weekly", title: "周报", content: "写本周周报" },
    { name: "", title: "broken", content: "x" },
  ]);

  it("move once into engine commands; a failed move is tried again next time", async () => {
    const storage = memory({ [LEGACY_TEMPLATES_KEY]: legacy });
    const failing = { putSlashCommand: vi.fn().mockRejectedValue(new Error("offline")) };
    expect(await migrateLegacyTemplates(storage, failing)).toBe(false);
    expect(storage.values.has(LEGACY_TEMPLATES_KEY)).toBe(true);

    const client = { putSlashCommand: vi.fn(async () => ({})) };
    expect(await migrateLegacyTemplates(storage, client)).toBe(true);
    expect(client.putSlashCommand.mock.calls).toEqual([["weekly", { description: "周报", content: "写本周周报" }]]);
    expect(storage.values.get(LEGACY_MIGRATED_KEY)).toBe("true");
    expect(storage.values.has(LEGACY_TEMPLATES_KEY)).toBe(false);

    storage.values.set(LEGACY_TEMPLATES_KEY, legacy);
    await migrateLegacyTemplates(storage, client);
    expect(client.putSlashCommand).toHaveBeenCalledTimes(1);
  });
});
