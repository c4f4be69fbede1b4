import { createRoot } from "solid-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TextStorage } from "../native/storage";
import { exchangeFavorites } from "../services/daemon/appPane";
import { fetchWhoami } from "../services/daemon/extensions";
import { signInAtStandin, useDesktopInfo, useStandin } from "../test-support/standin";
import type { FavoritesCommand } from "./favoritesCommands";
import {
  type FavoritesCache,
  LEGACY_FAVORITES_KEY,
  LEGACY_OWNER_KEY,
  createFavoritesStore,
  favoritesCacheKey,
} from "./favoritesStore";

const daemon = useStandin("daemon");
const MARKET = "https://market.example";

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeEach(async () => {
  daemon.role.appPane.reset();
  await fetch(`${daemon.url}/auth/logout`, { method: "POST" });
});

const signIn = (user: string) => signInAtStandin(daemon.url, user);

/** Web storage in memory; `lose` makes writes under matching keys vanish, as a full quota would. */
function memoryStorage(initial: Record<string, string> = {}, lose?: (key: string) => boolean) {
  const map = new Map(Object.entries(initial));
  const storage: TextStorage = {
    readText: (key) => map.get(key),
    writeText: (key, value) => {
      if (!lose?.(key)) map.set(key, value);
    },
  };
  return { storage, map, cache: (user: string) => JSON.parse(map.get(favoritesCacheKey(`${MARKET}/mu-${user}`))!) };
}

function makeStore(storage: TextStorage) {
  const toast = vi.fn();
  const store = createRoot(() =>
    createFavoritesStore({
      client: { whoami: fetchWhoami, exchange: exchangeFavorites },
      storage,
      marketplaceUrl: () => MARKET,
      toast,
      randomId: () => "desktop-test",
    }),
  );
  return { store, toast };
}

const sentBatches = () =>
  daemon.role.service.log
    .filter((r) => r.method === "POST" && r.path === "/ext/market/favorites")
    .map((r) => (r.body as { commands: FavoritesCommand[] }).commands);

describe("the favourites store", () => {
  it("keeps a change pending through each kind of sync failure and sends it once the marketplace answers", async () => {
    await signIn("1001");
    const cases = [
      ["not-found", "云收藏暂不可用，更改已保留在本机"],
      ["not-json", "收藏同步失败，请稍后重试"],
      ["other-user", "登录账号已变化，请重新打开收藏"],
    ] as const;
    const { storage, cache } = memoryStorage();
    const { store } = makeStore(storage);
    for (const [fault, text] of cases) {
      daemon.role.appPane.setFaults({ favorites: fault });
      await expect(store.setFavorite(`app-${fault}`, true), fault).rejects.toThrow(text);
      expect(store.favoritesError()).toBe(text);
      expect(store.isFavorite(`app-${fault}`)).toBe(true);
    }
    expect(cache("1001").pending.map((c: FavoritesCommand) => c.operation.kind)).toEqual([
      "import",
      "set",
      "set",
      "set",
    ]);

    daemon.role.appPane.setFaults({});
    await store.syncFavorites();
    expect(store.favoritesError()).toBe("");
    expect(cache("1001").pending).toEqual([]);
    expect(daemon.role.appPane.favorites.get("mu-1001")!.order).toEqual([
      "app-not-found",
      "app-not-json",
      "app-other-user",
    ]);
  });

  it("sends 250 pending commands as 100, 100 and 50, and takes the marketplace's state", async () => {
    await signIn("1002");
    const pending = Array.from({ length: 250 }, (_, i) => ({
      clientId: "desktop-old",
      sequence: i + 1,
      operation: { kind: "set", id: `app-${i % 7}`, favorite: i % 2 === 0 },
    }));
    const stored: FavoritesCache = {
      clientId: "desktop-old",
      sequence: 250,
      state: { entries: {}, order: [], category: "全部", clients: {} },
      pending: pending as FavoritesCommand[],
      imported: true,
    };
    const { storage, cache } = memoryStorage({ [favoritesCacheKey(`${MARKET}/mu-1002`)]: JSON.stringify(stored) });
    const { store } = makeStore(storage);
    await store.syncFavorites();
    expect(sentBatches().map((batch) => batch.length)).toEqual([100, 100, 50]);
    expect(cache("1002").pending).toEqual([]);
    expect(cache("1002").state.clients["desktop-old"]).toBe(250);
    // The last command for each app wins: app-i was last set at the largest index ≡ i (mod 7).
    expect(store.favoriteIds().sort()).toEqual(daemon.role.appPane.favorites.get("mu-1002")!.order.sort());
  });

  it("drops the answer of a flush that was in flight when the account changed", async () => {
    await signIn("1003");
    const { storage, cache } = memoryStorage();
    const { store } = makeStore(storage);
    await store.syncFavorites();
    daemon.setFaults([{ method: "POST", path: "/ext/market/favorites", gate: "first-flush", times: 1 }]);
    const first = store.setFavorite("first-account-app", true);
    await vi.waitFor(() => expect(sentBatches()).toHaveLength(2));
    await signIn("1004");
    const second = store.syncFavorites();
    // The store has taken the new account (its list is the new, empty one) before the old flush's
    // answer goes out, however long that took.
    await vi.waitFor(() => expect(store.favoriteIds()).toEqual([]));
    daemon.role.service.faults.release("first-flush");
    await second;
    await first;
    // The marketplace did take the change: it is the answer that must not land in the new account.
    expect(daemon.role.appPane.favorites.get("mu-1003")!.order).toEqual(["first-account-app"]);
    expect(store.favoriteIds()).toEqual([]);
    expect(store.favoritesError()).toBe("");
    // The old account's cache still holds the change as pending: its answer never landed.
    expect(cache("1003").pending.map((c: FavoritesCommand) => c.operation)).toEqual([
      { kind: "set", id: "first-account-app", favorite: true },
    ]);
  });

  it("fails with the read-back texts when web storage does not keep what was written", async () => {
    await signIn("1005");
    const cases: Array<[(key: string) => boolean, string]> = [
      [(key) => key === LEGACY_OWNER_KEY, "无法保存收藏迁移记录"],
      [(key) => key.startsWith("vask:app-favorites:https"), "无法保存收藏，请检查本机存储空间"],
    ];
    for (const [lose, text] of cases) {
      const { store } = makeStore(memoryStorage({}, lose).storage);
      await expect(store.setFavorite("some-app", true)).rejects.toThrow(text);
    }
  });

  it("imports a 1,500-id legacy list with one invalid id as two commands of the other 1,499", async () => {
    await signIn("1006");
    const legacy = Array.from({ length: 1_500 }, (_, i) => (i === 3 ? "not/an-id" : `legacy-${i}`));
    const { storage, map, cache } = memoryStorage({ [LEGACY_FAVORITES_KEY]: JSON.stringify(legacy) });
    const { store } = makeStore(storage);
    await store.syncFavorites();
    expect(sentBatches().map((batch) => batch.map((c) => (c.operation as { ids: string[] }).ids.length))).toEqual([
      [1000, 499],
    ]);
    expect(cache("1006").imported).toBe(true);
    expect(map.get(LEGACY_OWNER_KEY)).toBe(`${MARKET}/mu-1006`);
    expect(store.favoriteIds()).toHaveLength(1_499);
  });

  it("toggles the legacy list while signed out, and says so when it cannot sync", async () => {
    const { storage, map } = memoryStorage();
    const { store } = makeStore(storage);
    await expect(store.syncFavorites()).rejects.toThrow("登录后可同步收藏应用");
    expect(store.toggleFavorite("notes")).toBe(true);
    expect(store.toggleFavorite("")).toBe(false);
    expect(JSON.parse(map.get(LEGACY_FAVORITES_KEY)!)).toEqual(["notes"]);
    expect(store.isFavorite("notes")).toBe(true);
    await expect(store.setFavorite("../x", true)).rejects.toThrow("应用ID无效");
  });
});
