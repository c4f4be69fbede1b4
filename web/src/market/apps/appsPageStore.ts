import { type Accessor, createSignal } from "solid-js";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import type { MarketSearchOptions, MarketSort } from "../../services/daemon/marketSearch";
import type { AppUpdatesStore } from "../appUpdatesStore";
import { fallbackChart, mineList, onePerApp, publishedList } from "./appsLists";
import type { AppsTab } from "./appsRoute";

// The marketplace page's lists and its search. Made by the page and ended with it: leaving the page
// aborts the running search.

export interface AppsPageClient {
  listPlugins(): Promise<InstalledPlugin[]>;
  searchMarket(query: string, options?: MarketSearchOptions): Promise<MarketEntry[]>;
  searchApplications(query: string, options?: MarketSearchOptions): Promise<MarketEntry[]>;
  fetchLeaderboard(): Promise<MarketEntry[]>;
  fetchPublishedApps(): Promise<MarketEntry[]>;
}

export type SearchStatus = "idle" | "loading" | "failed" | "done";

export interface AppsPageStore {
  loading: Accessor<boolean>;
  installed: Accessor<InstalledPlugin[]>;
  sort: Accessor<MarketSort>;
  setSort(sort: MarketSort): Promise<void>;
  /** A tab's cards in order. */
  entries(tab: AppsTab): MarketEntry[];
  /** The entry of an app as the page knows it, search results first. */
  findEntry(id: string): MarketEntry | undefined;
  /** How many installed apps have an update. */
  updateCount(): number;
  loadAll(): Promise<void>;
  loadInstalled(): Promise<void>;
  query: Accessor<string>;
  searchStatus: Accessor<SearchStatus>;
  results: Accessor<MarketEntry[]>;
  search(query: string): Promise<void>;
  retrySearch(): Promise<void>;
  clearSearch(): void;
  dispose(): void;
}

export function createAppsPageStore(deps: {
  client: AppsPageClient;
  updates: Pick<AppUpdatesStore, "refreshMarketplaceAppUpdates" | "marketplaceAppUpdatesById">;
  log?: (message: string, error: unknown) => void;
}): AppsPageStore {
  const { client } = deps;
  const log = deps.log ?? ((message, error) => console.error(message, error));
  const [loading, setLoading] = createSignal(true);
  const [installed, setInstalled] = createSignal<InstalledPlugin[]>([]);
  const [market, setMarket] = createSignal<MarketEntry[]>([]);
  const [leaderboard, setLeaderboard] = createSignal<MarketEntry[]>([]);
  const [all, setAll] = createSignal<MarketEntry[]>([]);
  const [published, setPublished] = createSignal<MarketEntry[]>([]);
  const [sort, setSortSignal] = createSignal<MarketSort>("published_at_desc");
  const [query, setQuery] = createSignal("");
  const [searchStatus, setSearchStatus] = createSignal<SearchStatus>("idle");
  const [results, setResults] = createSignal<MarketEntry[]>([]);
  let searching: AbortController | undefined;

  // A list that fails is logged and shows as empty; the others still load.
  async function fill<T>(read: () => Promise<T[]>, set: (value: T[]) => void, what: string): Promise<void> {
    try {
      set(await read());
    } catch (error) {
      log(`[apps] load ${what} failed:`, error);
      set([]);
    }
  }

  const loadInstalled = () => fill(client.listPlugins, setInstalled, "local plugins");
  const loadAllList = () => fill(() => client.searchMarket("", { sort: sort() }), setAll, "all");

  async function loadAll(): Promise<void> {
    await Promise.all([
      loadInstalled(),
      fill(() => client.searchMarket(""), setMarket, "market"),
      fill(client.fetchLeaderboard, setLeaderboard, "leaderboard"),
      loadAllList(),
      fill(client.fetchPublishedApps, setPublished, "published"),
      deps.updates.refreshMarketplaceAppUpdates(),
    ]);
    setLoading(false);
  }

  function entries(tab: AppsTab): MarketEntry[] {
    switch (tab) {
      case "leaderboard":
        return leaderboard().length ? leaderboard() : fallbackChart(market());
      case "all":
        return onePerApp(all());
      case "mine":
        return mineList(installed(), market());
      case "published":
        return publishedList(published());
    }
  }

  async function search(text: string): Promise<void> {
    const trimmed = text.trim();
    searching?.abort();
    if (!trimmed) {
      clearSearch();
      return;
    }
    const controller = new AbortController();
    searching = controller;
    setQuery(trimmed);
    setSearchStatus("loading");
    try {
      const found = await client.searchApplications(trimmed, { signal: controller.signal });
      if (searching !== controller) return;
      setResults(found);
      setSearchStatus("done");
    } catch {
      if (searching !== controller) return;
      setResults([]);
      setSearchStatus("failed");
    }
  }

  function clearSearch(): void {
    searching?.abort();
    searching = undefined;
    setQuery("");
    setResults([]);
    setSearchStatus("idle");
  }

  return {
    loading,
    installed,
    sort,
    async setSort(next) {
      setSortSignal(next);
      await loadAllList();
    },
    entries,
    findEntry: (id) =>
      [results(), leaderboard(), onePerApp(all()), market(), published(), entries("mine")]
        .map((list) => list.find((entry) => entry.id === id))
        .find((entry) => entry !== undefined),
    updateCount: () => {
      const updates = deps.updates.marketplaceAppUpdatesById();
      return installed().filter((app) => updates.has(app.manifest.id)).length;
    },
    loadAll,
    loadInstalled,
    query,
    searchStatus,
    results,
    search,
    retrySearch: () => search(query()),
    clearSearch,
    dispose: () => searching?.abort(),
  };
}
