import { type Accessor, createSignal } from "solid-js";
import type { MarketEntry } from "../services/daemon/extTypes";
import type { InstallResult } from "../services/daemon/extensions";
import type { MarketSearchOptions } from "../services/daemon/marketSearch";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import { type AppUpdate, collectMarketplaceAppUpdates } from "./appUpdates";

// The installed apps the marketplace has newer versions of, for the badges, the update notice and
// the apps page. One check runs at a time and one installation at a time.

export interface AppUpdatesClient {
  searchMarket(query: string, options?: MarketSearchOptions): Promise<MarketEntry[]>;
  installFromMarket(id: string, localPath?: string, stage?: string, source?: string): Promise<InstallResult>;
}

export interface AppUpdatesStore {
  marketplaceAppUpdates: Accessor<AppUpdate[]>;
  marketplaceAppUpdateById(id: string): AppUpdate | undefined;
  marketplaceAppUpdatesById(): ReadonlyMap<string, AppUpdate>;
  marketplaceAppUpdateCount(): number;
  marketplaceAppUpdatesChecking: Accessor<boolean>;
  /** A check succeeded at least once and the last one did not fail. */
  marketplaceAppUpdatesKnown(): boolean;
  /** When the last successful check ended (the clock's time), or null. */
  marketplaceAppUpdatesCheckedAt: Accessor<number | null>;
  marketplaceAppUpdateInstallingId: Accessor<string | null>;
  refreshMarketplaceAppUpdates(): Promise<void>;
  installMarketplaceAppUpdate(id: string): Promise<{ ok: true } | { ok: false; error: string }>;
}

export function createAppUpdatesStore(deps: { client: AppUpdatesClient; clock: Clock }): AppUpdatesStore {
  const { client, clock } = deps;
  const [updates, setUpdates] = createSignal<AppUpdate[]>([]);
  const [checking, setChecking] = createSignal(false);
  const [checkedAt, setCheckedAt] = createSignal<number | null>(null);
  const [failed, setFailed] = createSignal(false);
  const [installingId, setInstallingId] = createSignal<string | null>(null);
  const byId = () => new Map(updates().map((u) => [u.id, u]));
  let running: Promise<void> | undefined;

  async function check(): Promise<void> {
    setChecking(true);
    try {
      let entries = await client.searchMarket("", { stage: "release" });
      if (entries.length === 0) entries = await client.searchMarket("");
      setUpdates(collectMarketplaceAppUpdates(entries));
      setCheckedAt(clock.now());
      setFailed(false);
    } catch (error) {
      setFailed(true);
      console.error("[Vask] failed to check marketplace app updates:", error);
    } finally {
      setChecking(false);
    }
  }

  function refreshMarketplaceAppUpdates(): Promise<void> {
    running ??= check().finally(() => {
      running = undefined;
    });
    return running;
  }

  async function installMarketplaceAppUpdate(id: string): Promise<{ ok: true } | { ok: false; error: string }> {
    const update = byId().get(id);
    if (!update) return { ok: false, error: "当前应用没有可用更新" };
    if (installingId() !== null) return { ok: false, error: "已有应用正在更新，请稍后再试" };
    setInstallingId(id);
    try {
      const result = await client.installFromMarket(
        id,
        update.localPath ?? undefined,
        update.stage || "release",
        update.source ?? undefined,
      );
      if (!result.ok) return { ok: false, error: result.error };
      await refreshMarketplaceAppUpdates();
      return { ok: true };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    } finally {
      setInstallingId(null);
    }
  }

  return {
    marketplaceAppUpdates: updates,
    marketplaceAppUpdateById: (id) => byId().get(id),
    marketplaceAppUpdatesById: () => byId(),
    marketplaceAppUpdateCount: () => updates().length,
    marketplaceAppUpdatesChecking: checking,
    marketplaceAppUpdatesKnown: () => checkedAt() !== null && !failed(),
    marketplaceAppUpdatesCheckedAt: checkedAt,
    marketplaceAppUpdateInstallingId: installingId,
    refreshMarketplaceAppUpdates,
    installMarketplaceAppUpdate,
  };
}

export const [AppUpdatesProvider, useAppUpdates] = createStoreContext<AppUpdatesStore>("useAppUpdates");
