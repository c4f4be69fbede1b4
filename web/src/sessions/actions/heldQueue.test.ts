import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type HeldItem, type HeldQueueStorage, persistHeldItems, restoreHeldItems } from "./heldQueue";

// The held queue in web storage: whatever is stored reads back as usable items, and a write that
// does not fit never leaves an older list behind for a reload to send.

const KEY = "vask:agent-queue:s1";

/** Storage that refuses values over a quota, and any write while `failing` says so. */
function quotaStorage(quota: number) {
  const data = new Map<string, string>();
  const storage: HeldQueueStorage & { data: Map<string, string>; failNext: boolean } = {
    data,
    failNext: false,
    read: (key) => data.get(key),
    write(key, value, onError) {
      if (storage.failNext || value.length > quota) {
        storage.failNext = false;
        onError(new DOMException("quota", "QuotaExceededError"));
        return;
      }
      data.set(key, value);
    },
    remove: (key) => void data.delete(key),
  };
  return storage;
}

const attachment = fc.record({ mime: fc.constant("image/png"), url: fc.string({ maxLength: 300 }) });
const item = fc.record({
  id: fc.string({ minLength: 1, maxLength: 8 }).map((s) => `q_${s}`),
  text: fc.string({ minLength: 1, maxLength: 40 }).filter((s) => s.trim() !== ""),
  attachments: fc.array(attachment, { maxLength: 3 }),
  createdAt: fc.nat(),
  clientRequestId: fc.uuid(),
});

describe("the stored held queue", () => {
  it("any stored value restores to valid items or none", () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.json(),
          fc.string(),
          fc.jsonValue().map((v) => JSON.stringify([v, { text: v }])),
        ),
        (raw) => {
          for (const restored of restoreHeldItems(raw, () => "q_new", 1)) {
            expect(restored.text.trim()).not.toBe("");
            expect(restored.id).toMatch(/./);
            expect(restored.clientRequestId).toMatch(/./);
            expect(Number.isFinite(restored.createdAt)).toBe(true);
            expect(Array.isArray(restored.attachments)).toBe(true);
          }
        },
      ),
    );
  });

  it("after any adds and removes with writes failing at random, it holds the current list or nothing", () => {
    const step = fc.oneof(
      fc.record({ add: item, fail: fc.boolean() }),
      fc.record({ remove: fc.nat(), fail: fc.boolean() }),
    );
    fc.assert(
      fc.property(fc.array(step, { maxLength: 12 }), fc.integer({ min: 50, max: 2000 }), (steps, quota) => {
        const storage = quotaStorage(quota);
        let items: HeldItem[] = [];
        for (const s of steps) {
          if ("add" in s) items = [...items, s.add];
          else if (items.length) items = items.filter((_, i) => i !== s.remove % items.length);
          storage.failNext = s.fail;
          persistHeldItems(storage, KEY, items);
          const raw = storage.data.get(KEY);
          if (raw === undefined) continue;
          const back = restoreHeldItems(raw, () => "q_new", 0);
          expect(back.map(({ id, text, clientRequestId }) => ({ id, text, clientRequestId }))).toEqual(
            items.map(({ id, text, clientRequestId }) => ({ id, text, clientRequestId })),
          );
          // Attachments may have been shed, never invented.
          back.forEach((b, i) => expect(items[i].attachments).toEqual(expect.arrayContaining([...b.attachments])));
        }
      }),
    );
  });

  it("sheds the attachment with the longest URL first and keeps the items' own lists whole", () => {
    const storage = quotaStorage(260);
    const items: HeldItem[] = [
      { id: "q_1", text: "a", createdAt: 1, clientRequestId: "r1", attachments: [{ url: "x".repeat(40) }] },
      { id: "q_2", text: "b", createdAt: 2, clientRequestId: "r2", attachments: [{ url: "y".repeat(120) }] },
    ];
    persistHeldItems(storage, KEY, items);
    const back = JSON.parse(storage.data.get(KEY)!) as HeldItem[];
    expect(back.map((i) => i.attachments.length)).toEqual([1, 0]);
    expect(items[1].attachments).toHaveLength(1);
  });
});
