import { createRoot } from "solid-js";
import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { USAGE_PREFIX, createUsageCache } from "./usageCache";
import { type UsageClient, createUsageStore } from "./usageStore";

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    readText: (key: string) => map.get(key),
    writeText: (key: string, value: string) => void map.set(key, value),
    removeKey: (key: string) => void map.delete(key),
  };
}

const STATS = { byModel: [{ modelId: "m", provider: "rivivu", tokens: 5 }], byDayModel: [], totals: {} };
const SERVICES = { rates: { points_per_usd: 100 }, services: [] };
const MODELS = { models: [], audioModels: [] };

/** A page's world: the engine, the statement of whoever is signed in, and the price lists. */
function world(clock: ReturnType<typeof createFakeClock>) {
  const state = {
    user: "1",
    calls: { stats: 0, statement: 0, services: 0, models: 0, sync: 0 },
    statsFailure: undefined as Error | undefined,
    statementStatus: 0,
    servicesAnswer: undefined as unknown,
  };
  // User n's statement: three rows, ids n*100+1..3, written just now.
  const rows = (user: string) =>
    [3, 2, 1].map((k) => ({
      statement_id: Number(user) * 100 + k,
      occurred_at: new Date(clock.now() - k * 1000).toISOString(),
      amount_ucr: 1_000_000,
      meter_key: "ai_tokens",
      model: `model-of-${user}`,
    }));
  const client: UsageClient = {
    async getUsageStats() {
      state.calls.stats += 1;
      if (state.statsFailure) throw state.statsFailure;
      return STATS;
    },
    async syncUsageNow() {
      state.calls.sync += 1;
    },
    async getBillingStatement() {
      state.calls.statement += 1;
      if (state.statementStatus) throw Object.assign(new Error("refused"), { status: state.statementStatus });
      return { items: rows(state.user), has_more: false, next_cursor: null };
    },
    async getUserInfo() {
      return { id: Number(state.user) };
    },
    async fetchServiceList() {
      state.calls.services += 1;
      if (state.servicesAnswer === undefined) throw new Error("bad payload");
      return state.servicesAnswer as never;
    },
    async fetchModelList() {
      state.calls.models += 1;
      return MODELS;
    },
  };
  return { state, client };
}

function setup() {
  const clock = createFakeClock(Date.parse("2026-12-16T12:00:00Z"));
  const storage = memoryStorage();
  const cache = createUsageCache({ storage, clock });
  const { state, client } = world(clock);
  const toasts: string[] = [];
  const open = (signedIn: string | null = state.user) =>
    createRoot(() =>
      createUsageStore({
        client,
        cache,
        clock,
        toast: (text, level) => toasts.push(`${level}:${text}`),
        signedInUserId: () => signedIn,
      }),
    );
  return { clock, storage, cache, state, open, toasts };
}

const modelIds = (rows: Array<{ model: string }> | undefined) => [...new Set((rows ?? []).map((r) => r.model))];

describe("usage store", () => {
  test("statistics: a second opening within 5 minutes uses the cache, Refresh and a later opening fetch", async () => {
    const { clock, state, open } = setup();
    await open().open();
    const again = open();
    await again.open();
    expect(state.calls.stats).toBe(1);
    expect(again.stats()?.byModel[0].modelId).toBe("m");
    await again.refresh();
    expect(state.calls.stats).toBe(2);
    await clock.advance(300_000);
    await open().open();
    expect(state.calls.stats).toBe(3);
  });

  test("a failed fetch frees the clock: a warning over cached data, else the error row", async () => {
    const { clock, state, open, toasts } = setup();
    state.statsFailure = new Error("engine down");
    const first = open();
    await first.open();
    expect(first.statsState()).toEqual({ kind: "failed", message: "engine down" });
    state.statsFailure = undefined;
    await first.retryStats();
    expect(first.stats()).toBeDefined();
    await clock.advance(300_000);
    state.statsFailure = new Error("engine down");
    const second = open();
    await second.open();
    expect(second.stats()).toBeDefined();
    expect(second.statsState().kind).toBe("idle");
    expect(toasts).toContain("warning:加载失败");
    // released: the next opening tries at once
    state.statsFailure = undefined;
    await open().open();
    expect(state.calls.stats).toBe(4);
  });

  test("a stored pool shows at once for its own account only; another account's rows never show", async () => {
    const { state, open, cache, storage } = setup();
    await open().open();
    expect(cache.lastUserId()).toBe("1");

    // Same account, within the minute: the stored pool, no fetch.
    const same = open("1");
    const opening = same.open();
    expect(modelIds(same.pool()?.rows)).toEqual(["model-of-1"]);
    await opening;
    expect(state.calls.statement).toBe(1);

    // Another account signed in without a sign-out in between.
    state.user = "2";
    const other = open("2");
    const switching = other.open();
    expect(other.pool()).toBeUndefined();
    await switching;
    expect(modelIds(other.pool()?.rows)).toEqual(["model-of-2"]);
    expect(cache.read("billing-uids")).toEqual(["2"]);
    expect(storage.map.has(`${USAGE_PREFIX}billing.1`)).toBe(false);
  });

  test("401 or 403 from the statement clears the billing caches and asks to sign in", async () => {
    for (const status of [401, 403]) {
      const { state, open, cache, clock } = setup();
      await open().open();
      await clock.advance(60_000);
      state.statementStatus = status;
      const store = open();
      await store.open();
      expect(store.unauthorized()).toBe(true);
      expect(store.pool()).toBeUndefined();
      expect(cache.readPool("1")).toBeUndefined();
      expect(cache.lastUserId()).toBeUndefined();
    }
  });

  test("another statement failure keeps the pool with a warning and frees the clock", async () => {
    const { state, open, clock, toasts } = setup();
    await open().open();
    await clock.advance(60_000);
    state.statementStatus = 500;
    const store = open();
    await store.open();
    expect(modelIds(store.pool()?.rows)).toEqual(["model-of-1"]);
    expect(toasts).toContain("warning:加载失败");
    state.statementStatus = 0;
    await open().open();
    expect(state.calls.statement).toBe(3);
  });

  test("price lists: a list without rates does not replace the stored one, and the clock stays free", async () => {
    const { state, open, cache } = setup();
    state.servicesAnswer = SERVICES;
    await open().open();
    expect(cache.read("rates.price-list")).toEqual(SERVICES);
    state.servicesAnswer = undefined; // the client refuses an answer without rates
    await open().refresh();
    const store = open();
    expect(store.serviceList()).toEqual(SERVICES);
    await store.open();
    expect(state.calls.services).toBe(3);
  });

  test("usage sync runs at most once an hour", async () => {
    const { state, open, clock } = setup();
    await open().open();
    await open().open();
    expect(state.calls.sync).toBe(1);
    await clock.advance(3_600_000);
    await open().open();
    expect(state.calls.sync).toBe(2);
  });
});
