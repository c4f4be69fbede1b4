import { type Accessor, batch, createSignal } from "solid-js";
import { t } from "../i18n";
import type { Clock } from "../shared/clock";
import type { Toast } from "../settings/settingControl";
import {
  type BillingPool,
  MAX_PAGE_FETCHES,
  PAGE_LIMIT,
  type StatementPage,
  appendOlder,
  readStatementPage,
  refreshPool,
  rowTime,
} from "./billingPool";
import type { ModelPriceList, ServicePriceList } from "./priceLists";
import { type UsageCache, type UsageRange, checkFor } from "./usageCache";
import { type Dimension, type UsageStats, rangeStart, readStats } from "./usageRules";

// The usage section's state. Each source shows what is remembered at once and is fetched again only
// when its clock allows or the user refreshes; every source fails on its own.

export const DETAIL_PAGE_SIZE = 20;
export const DETAIL_MAX_PAGES = 20;

export interface UsageClient {
  getUsageStats(range: UsageRange): Promise<unknown>;
  syncUsageNow(): Promise<unknown>;
  getBillingStatement(query: { limit?: number; cursor?: string }): Promise<unknown>;
  /** The daemon's view of the signed-in account. */
  getUserInfo(): Promise<{ id?: string | number }>;
  fetchServiceList(): Promise<ServicePriceList>;
  fetchModelList(): Promise<ModelPriceList>;
}

export interface UsageStoreDeps {
  client: UsageClient;
  cache: UsageCache;
  clock: Clock;
  toast: Toast;
  /** The signed-in account's id as the access token names it; null when unknown. */
  signedInUserId(): string | null;
}

export type SourceState = { kind: "idle" } | { kind: "loading" } | { kind: "failed"; message: string };
export type ChartType = "line" | "bar";
export type Currency = "cny" | "usd";

export interface UsageStore {
  range: Accessor<UsageRange>;
  dimension: Accessor<Dimension>;
  chartType: Accessor<ChartType>;
  currency: Accessor<Currency>;
  detailPage: Accessor<number>;
  detailOpen: Accessor<boolean>;
  stats: Accessor<UsageStats | undefined>;
  statsState: Accessor<SourceState>;
  pool: Accessor<BillingPool | undefined>;
  billingState: Accessor<SourceState>;
  /** The statement refused the account (401/403). */
  unauthorized: Accessor<boolean>;
  serviceList: Accessor<ServicePriceList | undefined>;
  modelList: Accessor<ModelPriceList | undefined>;
  refreshing: Accessor<boolean>;
  /** Start of the chosen range (local midnight). */
  start(): number;
  open(): Promise<void>;
  setRange(range: UsageRange): Promise<void>;
  setDimension(dimension: Dimension): void;
  setChartType(type: ChartType): void;
  setCurrency(currency: Currency): void;
  setDetailOpen(open: boolean): void;
  refresh(): Promise<void>;
  retryStats(): Promise<void>;
  retryBilling(): Promise<void>;
  /** Moves the statement detail to a page, loading older rows first when it needs them. */
  goToDetailPage(page: number): Promise<void>;
}

function failure(error: unknown): string {
  return error instanceof Error && error.message ? error.message : String(error);
}

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

export function createUsageStore(deps: UsageStoreDeps): UsageStore {
  const { client, cache, clock, toast } = deps;
  const [range, setRangeSignal] = createSignal<UsageRange>("week");
  const [dimension, setDimension] = createSignal<Dimension>("vask");
  const [chartType, setChartType] = createSignal<ChartType>("line");
  const [currency, setCurrency] = createSignal<Currency>("cny");
  const [detailPage, setDetailPage] = createSignal(0);
  const [detailOpen, setDetailOpen] = createSignal(false);
  const [stats, setStats] = createSignal<UsageStats>();
  const [statsState, setStatsState] = createSignal<SourceState>({ kind: "idle" });
  const [pool, setPool] = createSignal<BillingPool>();
  const [billingState, setBillingState] = createSignal<SourceState>({ kind: "idle" });
  const [unauthorized, setUnauthorized] = createSignal(false);
  const [serviceList, setServiceList] = createSignal<ServicePriceList | undefined>(cache.read("rates.price-list"));
  const [modelList, setModelList] = createSignal<ModelPriceList | undefined>(cache.read("rates.model-pricing"));
  const [refreshing, setRefreshing] = createSignal(false);
  let statsRequest = 0;
  let billingRequest = 0;
  /** Whose pool is shown; undefined before one is. */
  let poolUserId: string | undefined;

  const start = () => rangeStart(range(), clock.now());

  async function loadStats(force: boolean): Promise<void> {
    const which = range();
    const cached = cache.read(`stats.${which}`);
    setStats(cached === undefined ? undefined : readStats(cached));
    const request = ++statsRequest;
    if (!cache.mayFetch(`stats.${which}`, force, cached !== undefined)) {
      setStatsState({ kind: "idle" });
      return;
    }
    setStatsState({ kind: "loading" });
    try {
      const answer = await client.getUsageStats(which);
      if (request !== statsRequest) return;
      if (!checkFor(`stats.${which}`)?.(answer)) throw new Error("bad payload");
      cache.write(`stats.${which}`, answer);
      batch(() => {
        setStats(readStats(answer));
        setStatsState({ kind: "idle" });
      });
    } catch (error) {
      if (request !== statsRequest) return;
      cache.releaseClock(`stats.${which}`);
      if (cached !== undefined) {
        setStatsState({ kind: "idle" });
        toast(t("settings.loadFailed"), "warning");
      } else setStatsState({ kind: "failed", message: failure(error) });
    }
  }

  /** True once a newer billing load began or the billing caches were cleared. */
  function staleCheck(): () => boolean {
    const request = billingRequest;
    const epoch = cache.billingEpoch();
    return () => request !== billingRequest || epoch !== cache.billingEpoch();
  }

  async function fetchPage(cursor?: string): Promise<StatementPage> {
    return readStatementPage(await client.getBillingStatement({ limit: PAGE_LIMIT, cursor }));
  }

  function showPool(next: BillingPool | undefined, userId: string | undefined): void {
    setPool(next);
    if (next && userId) cache.writePool(userId, next);
  }

  function clearBilling(): void {
    cache.clearBilling();
    poolUserId = undefined;
    setPool(undefined);
  }

  async function backfill(force: boolean, isStale: () => boolean): Promise<void> {
    const from = start();
    const current = pool();
    if (!current || !current.hasMore || current.coveredUntil === null || current.coveredUntil <= from) return;
    if (!cache.takeClock("billing-backfill") && !force) return;
    let next = current;
    try {
      for (let i = 0; i < MAX_PAGE_FETCHES && next.hasMore; i++) {
        const page = await fetchPage(next.tailCursor);
        if (isStale()) return;
        next = appendOlder(next, page);
        showPool(next, poolUserId);
        const last = page.items[page.items.length - 1];
        if (!last || rowTime(last) < from) break;
      }
    } catch {
      if (!isStale()) cache.releaseClock("billing-backfill");
    }
  }

  async function checkUser(isStale: () => boolean): Promise<void> {
    let id: string;
    try {
      const info = await client.getUserInfo();
      if (info.id === undefined || info.id === null || String(info.id) === "") return;
      id = String(info.id);
    } catch {
      return;
    }
    if (isStale()) return;
    const known = poolUserId ?? cache.lastUserId();
    if (known !== undefined && known !== id) {
      clearBilling();
      await loadBilling(true);
      return;
    }
    poolUserId = id;
    const current = pool();
    if (current) cache.writePool(id, current);
    else cache.write("billing-uid-last", id);
  }

  async function loadBilling(force: boolean): Promise<void> {
    billingRequest += 1;
    const isStale = staleCheck();
    if (!pool()) {
      const remembered = poolUserId ?? cache.lastUserId();
      // A pool is shown at once only to the account it belongs to.
      const signedIn = deps.signedInUserId();
      const stored =
        remembered && signedIn !== null && remembered === signedIn ? cache.readPool(remembered) : undefined;
      if (stored) {
        poolUserId = remembered;
        setPool(stored);
      }
    }
    if (cache.mayFetch("billing-first", force, pool() !== undefined)) {
      setBillingState({ kind: "loading" });
      try {
        const newest = await fetchPage();
        if (isStale()) return;
        const next = await refreshPool(pool(), newest, fetchPage, isStale);
        if (next === undefined || isStale()) return;
        batch(() => {
          setUnauthorized(false);
          setBillingState({ kind: "idle" });
          showPool(next, poolUserId);
        });
      } catch (error) {
        if (isStale()) return;
        const status = statusOf(error);
        if (status === 401 || status === 403) {
          batch(() => {
            clearBilling();
            setUnauthorized(true);
            setBillingState({ kind: "idle" });
          });
          return;
        }
        cache.releaseClock("billing-first");
        if (pool()) {
          setBillingState({ kind: "idle" });
          toast(t("settings.loadFailed"), "warning");
        } else setBillingState({ kind: "failed", message: failure(error) });
        return;
      }
    }
    await backfill(force, isStale);
    if (!isStale()) await checkUser(isStale);
  }

  async function loadRates(force: boolean): Promise<void> {
    const cached = serviceList() !== undefined && modelList() !== undefined;
    if (!cache.mayFetch("rates", force, cached)) return;
    const [services, models] = await Promise.allSettled([client.fetchServiceList(), client.fetchModelList()]);
    if (services.status === "fulfilled") {
      cache.write("rates.price-list", services.value);
      setServiceList(services.value);
    }
    if (models.status === "fulfilled") {
      cache.write("rates.model-pricing", models.value);
      setModelList(models.value);
    }
    if (services.status !== "fulfilled" || models.status !== "fulfilled") cache.releaseClock("rates");
  }

  async function syncUsage(force: boolean): Promise<void> {
    if (!cache.takeClock("usage-sync") && !force) return;
    try {
      await client.syncUsageNow();
    } catch {
      cache.releaseClock("usage-sync");
    }
  }

  async function goToDetailPage(page: number): Promise<void> {
    const target = Math.max(0, Math.min(DETAIL_MAX_PAGES - 1, page));
    const needed = (target + 1) * DETAIL_PAGE_SIZE;
    const from = start();
    const isStale = staleCheck();
    try {
      for (let fetches = 0; fetches < MAX_PAGE_FETCHES; fetches++) {
        const current = pool();
        if (!current || !current.hasMore || current.coveredUntil === null || current.coveredUntil < from) break;
        if (current.rows.filter((row) => rowTime(row) >= from).length >= needed) break;
        const next = appendOlder(current, await fetchPage(current.tailCursor));
        if (isStale()) return;
        showPool(next, poolUserId);
      }
    } catch {
      if (!isStale()) toast(t("settings.loadFailed"), "warning");
    }
    if (!isStale()) setDetailPage(target);
  }

  return {
    range,
    dimension,
    chartType,
    currency,
    detailPage,
    detailOpen,
    stats,
    statsState,
    pool,
    billingState,
    unauthorized,
    serviceList,
    modelList,
    refreshing,
    start,
    async open() {
      await Promise.all([loadStats(false), loadBilling(false), loadRates(false), syncUsage(false)]);
    },
    async setRange(next) {
      if (next === range()) return;
      batch(() => {
        setRangeSignal(next);
        setDetailPage(0);
      });
      await Promise.all([loadStats(false), backfill(false, staleCheck())]);
    },
    setDimension,
    setChartType,
    setCurrency,
    setDetailOpen,
    async refresh() {
      setRefreshing(true);
      try {
        await Promise.all([loadStats(true), loadBilling(true), loadRates(true)]);
        await syncUsage(true);
      } finally {
        setRefreshing(false);
      }
    },
    retryStats: () => loadStats(true),
    retryBilling: () => loadBilling(true),
    goToDetailPage,
  };
}
