import { type Accessor, createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import type { InstalledPlugin, MarketEntry } from "../services/daemon/extTypes";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";

// Every app the interface can name: the installed ones merged with their marketplace entries. It is
// kept in web storage (public entries only, without whether the user owns them), so app mentions
// and links resolve names at once on the next start.

export const APP_CATALOG_CACHE_KEY = "vask:app-catalog";
const FETCH_BATCH = 4;

export interface AppCatalogClient {
  listPlugins(): Promise<InstalledPlugin[]>;
  searchMarket(query: string): Promise<MarketEntry[]>;
  fetchMarketApp(id: string): Promise<MarketEntry>;
}

export type AppCatalog = ReadonlyMap<string, MarketEntry>;

export interface AppCatalogStore {
  catalog: Accessor<AppCatalog>;
  /** The installed apps of the last load. */
  installedPlugins: Accessor<InstalledPlugin[]>;
  loadAppCatalog(query?: string): Promise<AppCatalog>;
  fetchMissingCatalogEntries(ids: readonly string[]): Promise<void>;
}

const isPrivate = (visibility: unknown) => visibility === "private";

function readCache(storage: TextStorage): Map<string, MarketEntry> {
  const seeded = new Map<string, MarketEntry>();
  try {
    const list: unknown = JSON.parse(storage.readText(APP_CATALOG_CACHE_KEY) ?? "[]");
    if (!Array.isArray(list)) return seeded;
    for (const item of list) {
      if (isRecord(item) && typeof item.id === "string" && typeof item.name === "string" && !isPrivate(item.visibility))
        seeded.set(item.id, item as MarketEntry);
    }
  } catch {
    // an unreadable cache starts empty
  }
  return seeded;
}

/** An installed app as the catalogue lists it: its marketplace entry when there is one. */
export function mergeInstalledApp(app: InstalledPlugin, entry: MarketEntry | undefined): MarketEntry {
  const appVisibility = app.manifest.visibility ?? (app as { visibility?: unknown }).visibility;
  const visibility =
    isPrivate(entry?.visibility) || isPrivate(appVisibility)
      ? "private"
      : (entry?.visibility ?? (typeof appVisibility === "string" ? appVisibility : undefined));
  if (entry) return { ...entry, visibility };
  const m = app.manifest;
  return {
    visibility,
    id: m.id,
    name: m.name,
    version: m.version,
    type: m.type || "local-app",
    description: m.description,
    author: m.author,
    tags: [],
    downloads: 0,
    rating: typeof app.rating === "number" ? app.rating : 0,
    stage: "release",
    installed: true,
    localVersion: m.version,
    status: app.status,
  };
}

export function createAppCatalogStore(deps: { client: AppCatalogClient; storage: TextStorage }): AppCatalogStore {
  const { client, storage } = deps;
  const [catalog, setCatalogSignal] = createSignal<AppCatalog>(readCache(storage));
  const [installed, setInstalled] = createSignal<InstalledPlugin[]>([]);
  let plainLoad: Promise<AppCatalog> | undefined;

  function setCatalog(next: Map<string, MarketEntry>): void {
    setCatalogSignal(next);
    const cached = [...next.values()].filter((e) => !isPrivate(e.visibility)).map(({ owned: _owned, ...rest }) => rest);
    storage.writeText(APP_CATALOG_CACHE_KEY, JSON.stringify(cached));
  }

  async function load(query: string): Promise<AppCatalog> {
    const [apps, found] = await Promise.all([client.listPlugins(), client.searchMarket(query)]);
    setInstalled(apps);
    const next = new Map<string, MarketEntry>();
    for (const [id, entry] of catalog()) if (!isPrivate(entry.visibility)) next.set(id, entry);
    for (const entry of found) next.set(entry.id, entry);
    const installedIds = new Set<string>();
    for (const app of apps) {
      installedIds.add(app.manifest.id);
      next.set(app.manifest.id, mergeInstalledApp(app, next.get(app.manifest.id)));
    }
    for (const [id, entry] of next) next.set(id, { ...entry, installed: installedIds.has(id) });
    setCatalog(next);
    return next;
  }

  function loadAppCatalog(query = ""): Promise<AppCatalog> {
    if (query) return load(query);
    plainLoad ??= load("").finally(() => {
      plainLoad = undefined;
    });
    return plainLoad;
  }

  async function fetchMissingCatalogEntries(ids: readonly string[]): Promise<void> {
    const missing = [...new Set(ids)].filter((id) => !catalog().has(id));
    for (let i = 0; i < missing.length; i += FETCH_BATCH) {
      const batch = missing.slice(i, i + FETCH_BATCH);
      const settled = await Promise.allSettled(batch.map((id) => client.fetchMarketApp(id)));
      const next = new Map(catalog());
      for (const result of settled) if (result.status === "fulfilled") next.set(result.value.id, result.value);
      setCatalog(next);
    }
  }

  return { catalog, installedPlugins: installed, loadAppCatalog, fetchMissingCatalogEntries };
}

export const [AppCatalogProvider, useAppCatalog] = createStoreContext<AppCatalogStore>("useAppCatalog");
