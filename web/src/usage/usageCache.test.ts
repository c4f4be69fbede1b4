import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { type ClockName, USAGE_PREFIX, createUsageCache } from "./usageCache";

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    readText: (key: string) => map.get(key),
    writeText: (key: string, value: string) => void map.set(key, value),
    removeKey: (key: string) => void map.delete(key),
  };
}

import type { BillingPool } from "./billingPool";

const pool = { rows: [{ statement_id: 1 }], tailCursor: "", hasMore: false, coveredUntil: null };
// The cache checks only what it needs of a row.
const storedPool = pool as unknown as BillingPool;

describe("usage cache", () => {
  test.each([
    ["clock.rates", 5, true],
    ["clock.rates", "5", false],
    ["clock.rates", null, false],
    ["stats.week", { byModel: [], byDayModel: [], totals: {} }, true],
    ["stats.week", { byModel: [], byDayModel: [] }, false],
    ["stats.week", { byModel: {}, byDayModel: [], totals: {} }, false],
    ["rates.price-list", { rates: {}, services: [] }, true],
    ["rates.price-list", { services: [] }, false],
    ["rates.model-pricing", { models: [], audioModels: [] }, true],
    ["rates.model-pricing", { models: [] }, false],
    ["billing.42", pool, true],
    ["billing.42", { ...pool, coveredUntil: 5 }, true],
    ["billing.42", { ...pool, rows: [{ statement_id: "1" }] }, false],
    ["billing.42", { ...pool, tailCursor: null }, false],
    ["billing.42", { ...pool, hasMore: "no" }, false],
    ["billing.42", { ...pool, coveredUntil: "yesterday" }, false],
    ["billing-uids", ["1", "2"], true],
    ["billing-uids", ["1", 2], false],
    ["billing-uid-last", "42", true],
    ["billing-uid-last", "", false],
  ])("%s = %j is valid: %s", (suffix, value, valid) => {
    const storage = memoryStorage({ [USAGE_PREFIX + suffix]: JSON.stringify(value) });
    const cache = createUsageCache({ storage, clock: createFakeClock() });
    expect(cache.read(suffix)).toEqual(valid ? value : undefined);
  });

  test("unparsable text reads as absent; reads come from memory after the first", () => {
    const storage = memoryStorage({ [`${USAGE_PREFIX}billing-uid-last`]: "{oops" });
    const cache = createUsageCache({ storage, clock: createFakeClock() });
    expect(cache.read("billing-uid-last")).toBeUndefined();
    cache.write("billing-uid-last", "7");
    storage.map.set(`${USAGE_PREFIX}billing-uid-last`, JSON.stringify("8"));
    expect(cache.read("billing-uid-last")).toBe("7");
  });

  test.each<[ClockName, number]>([
    ["stats.day", 300_000],
    ["billing-first", 60_000],
    ["billing-backfill", 3_600_000],
    ["rates", 3_600_000],
    ["usage-sync", 3_600_000],
  ])("clock %s allows once per %d ms, and again at once when released", async (name, interval) => {
    const clock = createFakeClock();
    const storage = memoryStorage();
    const cache = createUsageCache({ storage, clock });
    expect(cache.takeClock(name)).toBe(true);
    await clock.advance(interval - 1);
    expect(cache.takeClock(name)).toBe(false);
    await clock.advance(1);
    expect(cache.takeClock(name)).toBe(true);
    cache.releaseClock(name);
    expect(storage.map.has(`${USAGE_PREFIX}clock.${name}`)).toBe(false);
    expect(cache.takeClock(name)).toBe(true);
    // A new page reads the stored time.
    expect(createUsageCache({ storage, clock }).takeClock(name)).toBe(false);
  });

  test("a forced fetch, or one with nothing cached, restarts the clock", () => {
    const clock = createFakeClock();
    const cache = createUsageCache({ storage: memoryStorage(), clock });
    expect(cache.mayFetch("rates", false, true)).toBe(true);
    expect(cache.mayFetch("rates", false, true)).toBe(false);
    expect(cache.mayFetch("rates", true, true)).toBe(true);
    expect(cache.mayFetch("rates", false, false)).toBe(true);
  });

  test("clearing billing forgets every pool and user, frees the billing clocks and keeps the rest", () => {
    const storage = memoryStorage();
    const cache = createUsageCache({ storage, clock: createFakeClock() });
    cache.writePool("1", storedPool);
    cache.writePool("2", storedPool);
    cache.takeClock("billing-first");
    cache.takeClock("billing-backfill");
    cache.takeClock("rates");
    cache.write("stats.week", { byModel: [], byDayModel: [], totals: {} });
    expect(cache.read("billing-uids")).toEqual(["1", "2"]);
    expect(cache.lastUserId()).toBe("2");
    const epoch = cache.billingEpoch();
    cache.clearBilling();
    expect([...storage.map.keys()].sort()).toEqual([`${USAGE_PREFIX}clock.rates`, `${USAGE_PREFIX}stats.week`]);
    expect(cache.readPool("1")).toBeUndefined();
    expect(cache.lastUserId()).toBeUndefined();
    expect(cache.takeClock("billing-first")).toBe(true);
    expect(cache.billingEpoch()).toBe(epoch + 1);
  });
});
