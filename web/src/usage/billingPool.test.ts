import fc from "fast-check";
import { describe, expect, test } from "vitest";
import {
  type BillingPool,
  MAX_PAGE_FETCHES,
  type StatementPage,
  type StatementRow,
  appendOlder,
  poolFromPages,
  readStatementPage,
  refreshPool,
} from "./billingPool";

// A statement of `total` rows: id n was written n seconds after the epoch, newest first.
function statementRow(id: number): StatementRow {
  return {
    statement_id: id,
    occurred_at: new Date(id * 1000).toISOString(),
    amount_ucr: 1000,
    meter_key: "ai_tokens",
    model: "m",
    reason: "",
    metered_unit: "token",
    metered_quantity: 1,
    balance_after_credits: null,
  };
}

/** The service: pages of `limit` rows below the cursor, newest first; counts the page requests. */
function service(total: number, limit = 100) {
  let requests = 0;
  const page = (cursor?: string): StatementPage => {
    requests += 1;
    const below = cursor === undefined ? total + 1 : Number(cursor);
    const ids: number[] = [];
    for (let id = below - 1; id >= 1 && ids.length < limit; id--) ids.push(id);
    const hasMore = ids.length > 0 && ids[ids.length - 1] > 1;
    return { items: ids.map(statementRow), hasMore, nextCursor: hasMore ? String(ids[ids.length - 1]) : "" };
  };
  return { page, requests: () => requests };
}

const ids = (pool: BillingPool) => pool.rows.map((row) => row.statement_id);
const descending = (list: number[]) => list.every((id, i) => i === 0 || list[i - 1] > id);

describe("billing pool", () => {
  test("reading a page keeps rows with a numeric id and a cursor only when more exist", () => {
    expect(
      readStatementPage({
        items: [{ statement_id: 3, amount_ucr: 5 }, { statement_id: "4" }, null],
        has_more: true,
        next_cursor: 3,
      }),
    ).toMatchObject({ items: [{ statement_id: 3, amount_ucr: 5, model: "" }], hasMore: true, nextCursor: "3" });
    expect(readStatementPage({ items: [], has_more: true, next_cursor: null }).hasMore).toBe(false);
  });

  test("a new pool from a page covers until its last row while more pages exist", () => {
    const s = service(250);
    const first = poolFromPages([s.page()]);
    expect(first).toMatchObject({ hasMore: true, tailCursor: "151", coveredUntil: 151_000 });
    const all = appendOlder(appendOlder(first, s.page("151")), s.page("51"));
    expect(all).toMatchObject({ hasMore: false, tailCursor: "", coveredUntil: null });
    expect(ids(all)).toEqual(Array.from({ length: 250 }, (_, i) => 250 - i));
  });

  test("refreshing: any number of new rows joins without duplicates or holes, newest first", async () => {
    await fc.assert(
      fc.asyncProperty(fc.integer({ min: 0, max: 400 }), fc.integer({ min: 0, max: 1200 }), async (before, added) => {
        const old = service(before);
        let pool = poolFromPages([old.page()]);
        while (pool.hasMore) pool = appendOlder(pool, old.page(pool.tailCursor));
        const now = service(before + added);
        const next = await refreshPool(
          pool,
          now.page(),
          async (c) => now.page(c),
          () => false,
        );
        expect(next).toBeDefined();
        const list = ids(next!);
        expect(descending(list)).toBe(true);
        expect(new Set(list).size).toBe(list.length);
        expect(now.requests()).toBeLessThanOrEqual(MAX_PAGE_FETCHES);
        // The pool's newest row is within reach when it is among the first ten pages' rows.
        const reach = MAX_PAGE_FETCHES * 100;
        if (before === 0 ? added <= reach : added < reach) {
          // Everything is joined: the complete statement, still complete.
          expect(list).toEqual(Array.from({ length: before + added }, (_, i) => before + added - i));
          expect(next!.coveredUntil).toBeNull();
        } else {
          // The cap came first: the pool is what was fetched, with its own older end to extend.
          expect(list.length).toBe(MAX_PAGE_FETCHES * 100);
          expect(list[0]).toBe(before + added);
          expect(next!.hasMore).toBe(true);
          expect(next!.coveredUntil).toBe(list[list.length - 1] * 1000);
          expect(next!.tailCursor).toBe(String(list[list.length - 1]));
        }
      }),
      { numRuns: 60 },
    );
  });

  test("more new rows than a page: the rows between are fetched, not skipped", async () => {
    const old = service(57);
    const pool = poolFromPages([old.page()]);
    const now = service(57 + 250);
    const next = await refreshPool(
      pool,
      now.page(),
      async (c) => now.page(c),
      () => false,
    );
    expect(ids(next!)).toEqual(Array.from({ length: 307 }, (_, i) => 307 - i));
    expect(now.requests()).toBe(3);
  });

  test("a newer load beginning meanwhile abandons the refresh", async () => {
    const pool = poolFromPages([service(10).page()]);
    const now = service(600);
    let stale = false;
    const next = await refreshPool(
      pool,
      now.page(),
      async (c) => {
        stale = true;
        return now.page(c);
      },
      () => stale,
    );
    expect(next).toBeUndefined();
  });
});
