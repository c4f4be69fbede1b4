import { describe, expect, it } from "vitest";
import type { TextStorage } from "../../native/storage";
import { READING_KEY_PREFIX, createReadingStore, readingScope } from "./readingStore";

function memoryStorage(): TextStorage & { map: Map<string, string>; readable: boolean } {
  const map = new Map<string, string>();
  const storage = {
    map,
    readable: true,
    readText: (key: string) => (storage.readable ? map.get(key) : undefined),
    writeText: (key: string, value: string) => void map.set(key, value),
  };
  return storage;
}

const SCOPE = readingScope("https://accounts.example", "1000042");
const UP = { atBottom: false, key: "request:r-500", seq: 500, offset: -42 };
const address = (n: number) => `person:${10_000 + n}`;

describe("reading positions", () => {
  it("keeps the newest first, one per conversation, and remembers the last opened", () => {
    const storage = memoryStorage();
    const store = createReadingStore(storage);
    store.save(SCOPE, address(1), UP, 1);
    store.save(SCOPE, address(2), { atBottom: true, key: "", seq: 0, offset: 0 }, 2);
    store.save(SCOPE, address(1), { ...UP, offset: 10 }, 3);
    const record = JSON.parse(storage.map.get(READING_KEY_PREFIX + SCOPE)!);
    expect(record.selected).toBe(address(1));
    expect(record.entries.map((e: { conversation: string }) => e.conversation)).toEqual([address(1), address(2)]);
    expect(createReadingStore(storage).position(SCOPE, address(1))).toEqual({ ...UP, offset: 10 });
  });

  it("refuses invalid positions and scopes when saving", () => {
    const storage = memoryStorage();
    const store = createReadingStore(storage);
    for (const bad of [
      { ...UP, key: "" },
      { ...UP, seq: 0 },
      { ...UP, offset: 100_001 },
      { ...UP, key: "k".repeat(201) },
      { ...UP, seq: 1.5 },
    ])
      store.save(SCOPE, address(1), bad, 1);
    store.save("x".repeat(2_049), address(1), UP, 1);
    expect(storage.map.size).toBe(0);
  });

  it("ignores a stored value that is too long, of another version or with too many entries", () => {
    const entry = (n: number) => ({ conversation: address(n), updatedAt: n, ...UP });
    const valid = { version: 1, selected: address(1), entries: [entry(1)] };
    const cases: Array<[string, string, boolean]> = [
      ["valid", JSON.stringify(valid), true],
      ["131,073 characters", JSON.stringify(valid).padEnd(131_073, " "), false],
      ["131,072 characters", JSON.stringify(valid).padEnd(131_072, " "), true],
      ["version 2", JSON.stringify({ ...valid, version: 2 }), false],
      [
        "201 entries",
        JSON.stringify({ ...valid, entries: Array.from({ length: 201 }, (_, i) => entry(i + 1)) }),
        false,
      ],
      ["200 entries", JSON.stringify({ ...valid, entries: Array.from({ length: 200 }, (_, i) => entry(i + 1)) }), true],
    ];
    for (const [name, text, kept] of cases) {
      const storage = memoryStorage();
      storage.map.set(READING_KEY_PREFIX + SCOPE, text);
      expect([name, createReadingStore(storage).position(SCOPE, address(1)) !== null]).toEqual([name, kept]);
    }
  });

  it("drops invalid entries and an invalid selection but keeps the rest", () => {
    const storage = memoryStorage();
    storage.map.set(
      READING_KEY_PREFIX + SCOPE,
      JSON.stringify({
        version: 1,
        selected: "person:0",
        entries: [
          { conversation: address(1), updatedAt: 1, ...UP },
          { conversation: address(2), updatedAt: 1, ...UP, seq: -1 },
        ],
      }),
    );
    const record = createReadingStore(storage).read(SCOPE);
    expect(record.selected).toBeNull();
    expect(record.entries.map((e) => e.conversation)).toEqual([address(1)]);
  });

  it("serves the last eight scopes from the page cache when storage cannot be read", () => {
    const storage = memoryStorage();
    const store = createReadingStore(storage);
    const scopes = Array.from({ length: 9 }, (_, i) => readingScope("https://accounts.example", String(1000 + i)));
    for (const scope of scopes) store.save(scope, address(1), UP, 1);
    storage.readable = false;
    expect(store.position(scopes[0], address(1))).toBeNull();
    expect(store.position(scopes[1], address(1))).toEqual(UP);
    expect(store.position(scopes[8], address(1))).toEqual(UP);
  });
});
