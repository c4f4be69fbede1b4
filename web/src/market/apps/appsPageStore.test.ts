import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { MarketEntry } from "../../services/daemon/extTypes";
import type { MarketSearchOptions } from "../../services/daemon/marketSearch";
import { createAppsPageStore } from "./appsPageStore";

const entry = (id: string, fields: Partial<MarketEntry> = {}): MarketEntry => ({ id, name: id, ...fields });

function setup(overrides: Partial<Parameters<typeof createAppsPageStore>[0]["client"]> = {}) {
  const client = {
    listPlugins: vi.fn(async () => [{ manifest: { id: "a", name: "A", version: "1.0.0" }, status: "stopped" }]),
    searchMarket: vi.fn(async (_q: string, options?: MarketSearchOptions) =>
      options?.sort === "name_desc" ? [entry("z")] : [entry("a", { rating: 3 }), entry("b", { rating: 5 })],
    ),
    searchApplications: vi.fn(async () => [entry("found")]),
    fetchLeaderboard: vi.fn(async () => [] as MarketEntry[]),
    fetchPublishedApps: vi.fn(async () => [entry("mine", { owned: true }), entry("theirs", { owned: false })]),
    ...overrides,
  };
  const updates = {
    refreshMarketplaceAppUpdates: vi.fn(async () => {}),
    marketplaceAppUpdatesById: () =>
      new Map([["a", { id: "a", name: "A", localVersion: "1.0.0", latestVersion: "1.1.0", stage: "release" }]]),
  };
  const log = vi.fn();
  const store = createRoot(() => createAppsPageStore({ client, updates, log }));
  return { client, updates, log, store };
}

describe("apps page lists", () => {
  it("loads every list, falls back to the rated market for an empty chart and counts updates", async () => {
    const { store, updates } = setup();
    expect(store.loading()).toBe(true);
    await store.loadAll();
    expect(store.loading()).toBe(false);
    expect(updates.refreshMarketplaceAppUpdates).toHaveBeenCalled();
    expect(store.entries("leaderboard").map((e) => e.id)).toEqual(["b", "a"]);
    expect(store.entries("mine").map((e) => e.id)).toEqual(["a"]);
    expect(store.entries("published").map((e) => e.id)).toEqual(["mine"]);
    expect(store.updateCount()).toBe(1);
  });

  it("logs a failed list and shows it empty while the others load", async () => {
    const { store, log } = setup({
      fetchPublishedApps: vi.fn(async () => Promise.reject(new Error("down"))),
      listPlugins: vi.fn(async () => Promise.reject(new Error("gone"))),
    });
    await store.loadAll();
    expect(log.mock.calls.map((c) => c[0]).sort()).toEqual([
      "[apps] load local plugins failed:",
      "[apps] load published failed:",
    ]);
    expect([store.entries("published"), store.entries("mine")]).toEqual([[], []]);
    expect(store.entries("all").map((e) => e.id)).toEqual(["a", "b"]);
  });

  it("reloads only the all list with the chosen sort", async () => {
    const { store, client } = setup();
    await store.loadAll();
    vi.mocked(client.searchMarket).mockClear();
    await store.setSort("name_desc");
    expect(client.searchMarket).toHaveBeenCalledExactlyOnceWith("", { sort: "name_desc" });
    expect(store.entries("all").map((e) => e.id)).toEqual(["z"]);
  });
});

describe("apps page search", () => {
  it("aborts the previous search and applies only the latest answer", async () => {
    const answers: Array<(list: MarketEntry[]) => void> = [];
    const signals: AbortSignal[] = [];
    const { store } = setup({
      searchApplications: vi.fn(
        (_q: string, options?: MarketSearchOptions) =>
          new Promise<MarketEntry[]>((resolve) => {
            signals.push(options!.signal!);
            answers.push(resolve);
          }),
      ),
    });
    const first = store.search("no");
    const second = store.search(" notes ");
    expect(signals[0].aborted).toBe(true);
    answers[1]([entry("notes")]);
    await second;
    answers[0]([entry("stale")]);
    await first;
    expect([store.query(), store.searchStatus(), store.results().map((e) => e.id)]).toEqual([
      "notes",
      "done",
      ["notes"],
    ]);
  });

  it("shows a failure until a retry succeeds, and clears on a blank query", async () => {
    const searchApplications = vi.fn<() => Promise<MarketEntry[]>>(async () => Promise.reject(new Error("503")));
    const { store } = setup({ searchApplications });
    await store.search("x");
    expect(store.searchStatus()).toBe("failed");
    searchApplications.mockResolvedValueOnce([entry("x")]);
    await store.retrySearch();
    expect([store.searchStatus(), store.results().length]).toEqual(["done", 1]);
    await store.search("   ");
    expect([store.query(), store.searchStatus(), store.results()]).toEqual(["", "idle", []]);
  });
});
