import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  type FavoritesCommand,
  type FavoritesState,
  applyFavoritesCommand,
  defaultFavoritesState,
  isValidFavoritesState,
  legacyImportBatches,
} from "./favoritesCommands";

const ids = fc.constantFrom("a", "b", "c", "d", "e");
const operation = fc.oneof(
  fc.record({ kind: fc.constant("set" as const), id: ids, favorite: fc.boolean() }),
  fc.record({ kind: fc.constant("import" as const), ids: fc.array(ids, { maxLength: 4 }) }),
  fc.record({ kind: fc.constant("move" as const), id: ids, before: fc.option(ids, { nil: null }) }),
  fc.record({ kind: fc.constant("category" as const), value: fc.constantFrom("全部", "工具", "x") }),
);
/** A log as two devices would write it: each client's sequences rise by one. */
const log = fc.array(fc.tuple(fc.constantFrom("desktop-1", "phone"), operation), { maxLength: 25 }).map((steps) => {
  const next: Record<string, number> = {};
  return steps.map(([clientId, op]): FavoritesCommand => {
    next[clientId] = (next[clientId] ?? 0) + 1;
    return { clientId, sequence: next[clientId], operation: op };
  });
});
const fold = (state: FavoritesState, commands: FavoritesCommand[]) => commands.reduce(applyFavoritesCommand, state);

describe("favourites commands", () => {
  it("replaying any prefix of a log changes nothing, and the order holds only true, unique ids", () => {
    fc.assert(
      fc.property(log, fc.nat(), (commands, cut) => {
        const state = fold(defaultFavoritesState(), commands);
        const prefix = commands.slice(0, commands.length ? cut % (commands.length + 1) : 0);
        expect(fold(state, prefix)).toEqual(state);
        expect(new Set(state.order).size).toBe(state.order.length);
        expect(state.order.every((id) => state.entries[id] === true)).toBe(true);
        expect(state.order.length).toBe(Object.values(state.entries).filter(Boolean).length);
        expect(isValidFavoritesState(state)).toBe(true);
      }),
    );
  });

  it("moves a favourite before another, to the end when the other is no favourite, and ignores a non-favourite", () => {
    let state = fold(defaultFavoritesState(), [
      { clientId: "c", sequence: 1, operation: { kind: "import", ids: ["a", "b", "c"] } },
      { clientId: "c", sequence: 2, operation: { kind: "set", id: "x", favorite: false } },
      { clientId: "c", sequence: 3, operation: { kind: "move", id: "c", before: "a" } },
    ]);
    expect(state.order).toEqual(["c", "a", "b"]);
    state = applyFavoritesCommand(state, {
      clientId: "c",
      sequence: 4,
      operation: { kind: "move", id: "c", before: "x" },
    });
    expect(state.order).toEqual(["a", "b", "c"]);
    const moved = applyFavoritesCommand(state, {
      clientId: "c",
      sequence: 5,
      operation: { kind: "move", id: "x", before: "a" },
    });
    expect(moved.order).toEqual(["a", "b", "c"]);
    expect(moved.clients.c).toBe(5);
  });

  it("refuses malformed commands with their texts", () => {
    const state = defaultFavoritesState();
    const cases: Array<[unknown, string]> = [
      ["set a", "收藏操作格式错误"],
      [{ clientId: "-bad", sequence: 1, operation: { kind: "set", id: "a", favorite: true } }, "收藏操作序号无效"],
      [{ clientId: "c", sequence: 0, operation: { kind: "set", id: "a", favorite: true } }, "收藏操作序号无效"],
      [{ clientId: "c", sequence: 1.5, operation: { kind: "set", id: "a", favorite: true } }, "收藏操作序号无效"],
      [{ clientId: "c", sequence: 1 }, "缺少收藏操作"],
      [{ clientId: "c", sequence: 1, operation: { kind: "set", id: "a b", favorite: true } }, "不支持的收藏操作"],
      [{ clientId: "c", sequence: 1, operation: { kind: "category", value: "" } }, "不支持的收藏操作"],
      [{ clientId: "c", sequence: 1, operation: { kind: "import", ids: Array(1001).fill("a") } }, "不支持的收藏操作"],
      [{ clientId: "c", sequence: 1, operation: { kind: "pin", id: "a" } }, "不支持的收藏操作"],
    ];
    for (const [command, text] of cases) expect(() => applyFavoritesCommand(state, command), text).toThrow(text);
  });

  it("fails with the limit text past 10,000 entries", () => {
    const entries = Object.fromEntries(Array.from({ length: 10_000 }, (_, i) => [`app${i}`, false]));
    const state = { ...defaultFavoritesState(), entries };
    const set = (id: string) => ({ clientId: "c", sequence: 1, operation: { kind: "set", id, favorite: true } });
    expect(applyFavoritesCommand(state, set("app1")).entries.app1).toBe(true);
    expect(() => applyFavoritesCommand(state, set("one-more"))).toThrow("收藏存储已达上限");
  });

  it("turns a 1,500-id legacy list with duplicates and one invalid id into two valid imports", () => {
    const legacy = Array.from({ length: 1_500 }, (_, i) => (i === 700 ? "../etc" : `app-${i}`));
    legacy.push("app-3", "app-4");
    const batches = legacyImportBatches(legacy);
    expect(batches.map((b) => b.length)).toEqual([1000, 499]);
    expect(batches.flat()).not.toContain("../etc");
    const state = batches.reduce(
      (s, batch, i) =>
        applyFavoritesCommand(s, { clientId: "c", sequence: i + 1, operation: { kind: "import", ids: batch } }),
      defaultFavoritesState(),
    );
    expect(state.order).toHaveLength(1_499);
    expect(legacyImportBatches(["", "x y"])).toEqual([[]]);
  });
});
