import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import type { PromptAttachment } from "../services/agent/attachments";
import { createFakeClock } from "../test-support/fakeClock";
import { type Board, type Stroke, newBoard } from "./boards";
import { BOARD_DATABASE, indexedDbBoardStorage } from "./boardStorage";
import { createSketchpadStore } from "./sketchpadStore";

const line = (x: number): Stroke => ({
  tool: "line",
  color: "#23252D",
  width: 4,
  points: [
    { x, y: 0 },
    { x, y: 10 },
  ],
});
const dataUrl = (base64Chars: number) => `data:image/png;base64,${"A".repeat(base64Chars)}`;

function setup(options: { factory?: IDBFactory; png?: string; roomInComposer?: boolean } = {}) {
  const clock = createFakeClock();
  const factory = options.factory ?? new IDBFactory();
  const storage = indexedDbBoardStorage(factory);
  const seen = { closed: 0, inserted: [] as PromptAttachment[], toasts: [] as string[], downloads: [] as string[] };
  const store = createSketchpadStore({
    storage,
    clock,
    untitled: () => "画板",
    preview: (board) => `data:image/png;base64,preview-${board.strokes.length}`,
    png: () => options.png ?? dataUrl(8),
    insert: (attachment) => {
      seen.inserted.push(attachment);
      return options.roomInComposer ?? true;
    },
    download: (name) => void seen.downloads.push(name),
    toast: (text) => void seen.toasts.push(text),
    close: () => void (seen.closed += 1),
  });
  return { clock, storage, store, seen };
}

/** A database that refuses version 1, as after a newer build upgraded it: every operation fails. */
async function brokenFactory(): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new Promise<void>((resolve, reject) => {
    const request = factory.open(BOARD_DATABASE, 2);
    request.onsuccess = () => {
      request.result.close();
      resolve();
    };
    request.onerror = () => reject(request.error);
  });
  return factory;
}

describe("the sketchpad's boards in IndexedDB", () => {
  it("autosaves after the delay and the 51st saved board drops the least recently updated", async () => {
    const { clock, storage, store } = setup();
    const seeded: Board[] = Array.from({ length: 50 }, (_, i) => ({
      ...newBoard(`画板 ${i + 1}`, clock.now() - 100_000 + i),
      id: `sb_seed${i}`,
      strokes: [line(i)],
      updatedAt: clock.now() - 100_000 + i * 10,
    }));
    for (const board of seeded) await storage.put(board);
    await store.open();
    expect(store.board().id).toBe("sb_seed49");
    await store.startNew();
    expect(store.board().name).toBe("画板 51");
    store.addStroke(line(1));
    await clock.advance(699);
    expect((await storage.list()).length).toBe(50);
    await clock.advance(1);
    await store.save();
    const ids = (await storage.list()).map((b) => b.id);
    expect(ids).toHaveLength(50);
    expect(ids).not.toContain("sb_seed0");
    expect(ids).toContain(store.board().id);
    expect(store.boards()[0].id).toBe(store.board().id);
    expect(store.saveState()).toBe("saved");
  });

  it("never writes an empty board that was never saved, even after drawing and undoing", async () => {
    const { clock, storage, store, seen } = setup();
    await store.open();
    store.addStroke(line(1));
    store.undo();
    await clock.advance(700);
    expect(await store.requestClose()).toBe(true);
    expect(seen.closed).toBe(1);
    expect(await storage.list()).toEqual([]);
  });

  it("a board whose save failed stays open; a second close within 3,000 ms closes anyway", async () => {
    for (const [wait, closes] of [
      [2000, true],
      [3001, false],
    ] as const) {
      const { clock, store, seen } = setup({ factory: await brokenFactory() });
      await store.open();
      store.addStroke(line(1));
      expect(await store.requestClose()).toBe(false);
      expect(seen.closed).toBe(0);
      expect(store.saveState()).toBe("failed");
      expect(store.board().strokes).toEqual([line(1)]);
      await clock.advance(wait);
      expect(await store.requestClose()).toBe(closes);
      expect(seen.closed).toBe(closes ? 1 : 0);
    }
  });

  it("does not switch away from a board whose save failed", async () => {
    const { store } = setup({ factory: await brokenFactory() });
    await store.open();
    const first = store.board().id;
    store.addStroke(line(1));
    await store.startNew();
    expect(store.board().id).toBe(first);
  });
});

describe("the sketchpad's history and insert", () => {
  it("undo after redo: a new stroke clears what could be redone", async () => {
    const { store } = setup();
    await store.open();
    store.addStroke(line(1));
    store.addStroke(line(2));
    store.undo();
    store.redo();
    expect(store.board().strokes).toEqual([line(1), line(2)]);
    store.undo();
    store.addStroke(line(3));
    expect(store.canRedo()).toBe(false);
    store.redo();
    expect(store.board().strokes).toEqual([line(1), line(3)]);
  });

  it.each([
    { name: "exactly 8 MiB is handed over", chars: 11_184_811, inserted: true },
    { name: "one byte more is refused", chars: 11_184_812, inserted: false },
  ])("insert: $name", async ({ chars, inserted }) => {
    const { store, seen } = setup({ png: dataUrl(chars) });
    await store.open();
    store.rename("线框");
    store.addStroke(line(1));
    expect(await store.insert()).toBe(inserted);
    expect(seen.inserted.map((a) => [a.mime, a.name, a.size])).toEqual(
      inserted ? [["image/png", "线框.png", 8 * 1024 * 1024]] : [],
    );
    expect(seen.toasts).toEqual(inserted ? [] : ["图片过大"]);
    expect(seen.closed).toBe(inserted ? 1 : 0);
  });

  it("insert needs a stroke, and stays open when the composer has no room", async () => {
    const { store, seen } = setup({ roomInComposer: false });
    await store.open();
    expect(await store.insert()).toBe(false);
    expect(seen.inserted).toEqual([]);
    store.addStroke(line(1));
    expect(await store.insert()).toBe(false);
    expect(seen.inserted).toHaveLength(1);
    expect(seen.closed).toBe(0);
  });

  it.each([
    { wait: 2999, cleared: true },
    { wait: 3001, cleared: false },
  ])("clear takes a second click within 3,000 ms (second after $wait ms)", async ({ wait, cleared }) => {
    const { clock, store } = setup();
    await store.open();
    store.addStroke(line(1));
    store.clear();
    expect(store.clearArmed()).toBe(true);
    await clock.advance(wait);
    store.clear();
    expect(store.board().strokes).toEqual(cleared ? [] : [line(1)]);
    expect(store.clearArmed()).toBe(!cleared);
  });

  it("deleting the open board takes two clicks and opens the next newest", async () => {
    const { storage, store } = setup();
    await store.open();
    store.addStroke(line(1));
    await store.save();
    const first = store.board().id;
    await store.startNew();
    expect(store.board().id).not.toBe(first);
    store.addStroke(line(2));
    await store.save();
    const second = store.board().id;
    await store.remove(second);
    expect((await storage.list()).length).toBe(2);
    await store.remove(second);
    expect((await storage.list()).map((b) => b.id)).toEqual([first]);
    expect(store.board().id).toBe(first);
    await store.remove(first);
    await store.remove(first);
    expect(store.boards()).toEqual([]);
    expect(store.board().name).toBe("画板 1");
  });
});
