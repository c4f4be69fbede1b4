import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { type Page, createPagedList } from "./PagedList";

/** Pages answered by hand, in any order. */
function pages() {
  const asked: Array<{ cursor: string | null; answer(page: Page<number>): void; fail(): void }> = [];
  const fetchPage = (cursor: string | null) =>
    new Promise<Page<number>>((resolve, reject) =>
      asked.push({ cursor, answer: resolve, fail: () => reject(new Error("x")) }),
    );
  return { asked, fetchPage };
}

describe("a list paged by cursor", () => {
  it("replaces itself with a first page, appends the next with its cursor, and stops when no cursor is left", async () => {
    const { asked, fetchPage } = pages();
    const list = createRoot(() => createPagedList(fetchPage, () => undefined));
    const first = list.load();
    asked[0].answer({ items: [1, 2], nextCursor: "c2" });
    expect(await first).toBe(true);
    const more = list.load(true);
    expect(asked[1].cursor).toBe("c2");
    asked[1].answer({ items: [3], nextCursor: null });
    await more;
    expect([list.items(), list.hasMore()]).toEqual([[1, 2, 3], false]);
    const again = list.load();
    expect(asked[2].cursor).toBeNull();
    asked[2].answer({ items: [9] });
    await again;
    expect(list.items()).toEqual([9]);
  });

  it("drops an answer or a failure overtaken by a later load, and reports the latest load's failure", async () => {
    const { asked, fetchPage } = pages();
    let failures = 0;
    const list = createRoot(() => createPagedList(fetchPage, () => (failures += 1)));
    const older = list.load();
    const newer = list.load();
    asked[1].answer({ items: [2] });
    asked[0].answer({ items: [1], nextCursor: "c" });
    expect([await older, await newer]).toEqual([false, true]);
    expect([list.items(), list.hasMore()]).toEqual([[2], false]);

    const overtaken = list.load();
    const latest = list.load();
    asked[2].fail();
    asked[3].fail();
    expect([await overtaken, await latest, failures]).toEqual([false, false, 1]);
    expect(list.items()).toEqual([2]);
  });
});
