import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { newBoard } from "./boards";
import { BOARD_DATABASE, indexedDbBoardStorage, memoryBoardStorage } from "./boardStorage";

describe.each([
  { name: "IndexedDB", make: () => indexedDbBoardStorage(new IDBFactory()) },
  { name: "memory", make: () => memoryBoardStorage() },
])("boards in $name", ({ make }) => {
  it("lists, gets, replaces and removes boards, handing out copies", async () => {
    const storage = make();
    const a = newBoard("画板 1", 1000);
    const b = {
      ...newBoard("画板 2", 2000),
      strokes: [{ tool: "pen" as const, color: "#23252D", width: 2, points: [] }],
    };
    await storage.put(a);
    await storage.put(b);
    await storage.put({ ...a, name: "线框" });
    const listed = await storage.list();
    expect(listed.map((board) => board.name).sort()).toEqual(["画板 2", "线框"]);
    listed.find((board) => board.id === b.id)?.strokes.push({ tool: "line", color: "#000000", width: 1, points: [] });
    expect(await storage.get(b.id)).toEqual(b);
    await storage.remove(a.id);
    expect(await storage.get(a.id)).toBeUndefined();
    expect((await storage.list()).map((board) => board.id)).toEqual([b.id]);
  });
});

it("leaves no connection open, so another window can upgrade or delete the database", async () => {
  const factory = new IDBFactory();
  const storage = indexedDbBoardStorage(factory);
  await storage.put(newBoard("画板 1", 1000));
  await storage.list();
  const outcome = await new Promise<string>((resolve) => {
    const request = factory.deleteDatabase(BOARD_DATABASE);
    request.onblocked = () => resolve("blocked");
    request.onsuccess = () => resolve("deleted");
    request.onerror = () => resolve("failed");
  });
  expect(outcome).toBe("deleted");
});
