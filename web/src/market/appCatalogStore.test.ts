import { beforeEach, describe, expect, it } from "vitest";
import type { TextStorage } from "../native/storage";
import { fetchMarketApp, listPlugins } from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import { useDesktopInfo, useStandin } from "../test-support/standin";
import { APP_CATALOG_CACHE_KEY, type AppCatalogClient, createAppCatalogStore } from "./appCatalogStore";

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeEach(() => daemon.role.extensions.reset());

function memoryStorage(initial: unknown): TextStorage & { json: () => unknown } {
  const map = new Map([[APP_CATALOG_CACHE_KEY, JSON.stringify(initial)]]);
  return {
    readText: (key) => map.get(key),
    writeText: (key, value) => void map.set(key, value),
    json: () => JSON.parse(map.get(APP_CATALOG_CACHE_KEY)!),
  };
}

const client: AppCatalogClient = { listPlugins, searchMarket: (q) => searchMarket(q), fetchMarketApp };

describe("the app catalogue", () => {
  it("starts from the cache's public entries, merges installed apps, and caches only public ones without owned", async () => {
    const storage = memoryStorage([
      { id: "old-app", name: "旧应用", visibility: "public" },
      { id: "secret", name: "秘密", visibility: "private" },
      { id: 7, name: "no id" },
      { id: "no-name" },
    ]);
    const store = createAppCatalogStore({ client, storage });
    expect([...store.catalog().keys()]).toEqual(["old-app"]);

    const [catalog, joined] = await Promise.all([store.loadAppCatalog(), store.loadAppCatalog()]);
    expect(joined).toBe(catalog);
    expect(daemon.role.service.log.filter((r) => r.path === "/ext/list")).toHaveLength(1);

    const pick = (id: string) => {
      const e = catalog.get(id);
      return e && { installed: e.installed, visibility: e.visibility, version: e.version, owned: e.owned };
    };
    expect({
      old: pick("old-app"),
      weather: pick("weather-glance"),
      ledger: pick("my-ledger"),
    }).toEqual({
      old: { installed: false, visibility: "public", version: undefined, owned: undefined },
      weather: { installed: true, visibility: "public", version: "1.1.0", owned: false },
      ledger: { installed: false, visibility: "private", version: "0.1.0", owned: true },
    });
    // An installed app the marketplace does not know gets an entry of its own.
    expect(catalog.get("Bridge_Probe.1")).toEqual({
      visibility: undefined,
      id: "Bridge_Probe.1",
      name: "桥接探针",
      version: "1.0.0",
      type: "mini-app",
      description: "桥接探针（示例应用）",
      author: { name: "Vask 示例" },
      tags: [],
      downloads: 0,
      rating: 0,
      stage: "release",
      installed: true,
      localVersion: "1.0.0",
      status: "background",
    });

    const cached = storage.json() as Array<Record<string, unknown>>;
    expect(cached.map((e) => e.id)).not.toContain("my-ledger");
    expect(cached.map((e) => e.id)).toContain("old-app");
    expect(cached.filter((e) => "owned" in e)).toEqual([]);
  });

  it("a private side makes the merged entry private", async () => {
    const store = createAppCatalogStore({ client, storage: memoryStorage([]) });
    const weather = daemon.role.extensions.state.get().installed.find((a) => a.manifest.id === "weather-glance")!;
    (weather.manifest as unknown as Record<string, unknown>).visibility = "private";
    const catalog = await store.loadAppCatalog("天气");
    expect(catalog.get("weather-glance")?.visibility).toBe("private");
  });

  it("fetches missing entries four at a time and skips the ones that fail", async () => {
    let running = 0;
    let most = 0;
    const counting: AppCatalogClient = {
      ...client,
      fetchMarketApp: async (id) => {
        most = Math.max(most, ++running);
        try {
          return await fetchMarketApp(id);
        } finally {
          running -= 1;
        }
      },
    };
    const store = createAppCatalogStore({ client: counting, storage: memoryStorage([]) });
    await store.fetchMissingCatalogEntries(["a1", "a2", "sketch-lab", "a3", "a4", "a5", "shared-board", "sketch-lab"]);
    expect(most).toBe(4);
    expect([...store.catalog().keys()].sort()).toEqual(["shared-board", "sketch-lab"]);
    expect(daemon.role.service.log.filter((r) => r.path.startsWith("/ext/market/detail/"))).toHaveLength(7);
  });
});
