import { type Accessor, createSignal } from "solid-js";
import type { EngineEvent } from "../sessions/engineEvent";
import type { Clock, TimerHandle } from "../shared/clock";
import { isRecord } from "../shared/json";

// The engine's downloadable dependencies, polled while the home is shown: often while one is
// downloading, rarely otherwise, and at once when the engine says the list changed. The memory
// banner reads the two items memory needs.

export const DEPS_FAST_POLL_MS = 2_000;
export const DEPS_SLOW_POLL_MS = 60_000;
export const MEMORY_READY_BANNER_MS = 3_000;
export const MEMORY_EMBEDDING = "memory-embedding";
export const MEMORY_RUNTIME = "memory-runtime";

export type DependencyState = "pending" | "downloading" | "ready" | "failed";

export interface DependencyItem {
  id: string;
  state: DependencyState;
  /** Absent while unknown (the engine says -1). */
  percent?: number;
  label?: string;
  message?: string;
  error?: string;
  attempts?: number;
  failure?: { id: string };
  disk?: { path: string; freeBytes?: number };
  sources: { label: string; url: string }[];
}

const STATES = new Set<DependencyState>(["pending", "downloading", "ready", "failed"]);

export function decodeDependencies(answer: unknown): DependencyItem[] {
  const items = isRecord(answer) && Array.isArray(answer.items) ? answer.items : [];
  return items.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string" || !STATES.has(raw.state as DependencyState)) return [];
    const item: DependencyItem = {
      id: raw.id,
      state: raw.state as DependencyState,
      sources: (Array.isArray(raw.sources) ? raw.sources : []).flatMap((s) =>
        isRecord(s) && typeof s.url === "string"
          ? [{ url: s.url, label: typeof s.label === "string" ? s.label : s.url }]
          : [],
      ),
    };
    if (typeof raw.percent === "number" && Number.isFinite(raw.percent) && raw.percent >= 0) item.percent = raw.percent;
    for (const key of ["label", "message", "error"] as const)
      if (typeof raw[key] === "string" && raw[key]) item[key] = raw[key];
    if (typeof raw.attempts === "number" && Number.isFinite(raw.attempts)) item.attempts = raw.attempts;
    if (isRecord(raw.failure) && typeof raw.failure.id === "string") item.failure = { id: raw.failure.id };
    if (isRecord(raw.disk) && typeof raw.disk.path === "string") {
      const free = raw.disk.freeBytes;
      item.disk = { path: raw.disk.path, ...(typeof free === "number" && free >= 0 ? { freeBytes: free } : {}) };
    }
    return [item];
  });
}

export interface CoreDiagnostic {
  message: string;
  copyText: string;
}

/** The engine's blocking diagnostic of its own core, which no repair session can fix. */
export function decodeCoreDiagnostic(answer: unknown): CoreDiagnostic | undefined {
  const raw = isRecord(answer) ? answer.coreDiagnostic : undefined;
  if (!isRecord(raw) || typeof raw.message !== "string" || !raw.message) return undefined;
  return { message: raw.message, copyText: typeof raw.copyText === "string" ? raw.copyText : raw.message };
}

/** A security-software exclusion this installation added, which the user can take back. */
export interface DefenderReceipt {
  id: string;
  itemId: string;
  scope: string;
}

/** The exclusions the engine reports as added by this installation; others are not ours to revoke. */
export function decodeDefenderReceipts(answer: unknown): DefenderReceipt[] {
  const list = isRecord(answer) && Array.isArray(answer.defenderReceipts) ? answer.defenderReceipts : [];
  return list.flatMap((raw) =>
    isRecord(raw) && raw.owned === true && typeof raw.id === "string" && raw.id && typeof raw.itemId === "string"
      ? [{ id: raw.id, itemId: raw.itemId, scope: typeof raw.scope === "string" ? raw.scope : "" }]
      : [],
  );
}

export interface MemoryReadiness {
  state: DependencyState;
  /** Known only while the embedding model alone is downloading. */
  percent?: number;
}

/** How far memory is from usable, from its embedding model and its runtime. */
export function memoryReadiness(items: readonly DependencyItem[]): MemoryReadiness {
  const embedding = items.find((item) => item.id === MEMORY_EMBEDDING);
  const runtime = items.find((item) => item.id === MEMORY_RUNTIME);
  const both = [embedding, runtime].filter((item): item is DependencyItem => !!item);
  if (both.some((item) => item.state === "failed")) return { state: "failed" };
  if (both.some((item) => item.state === "downloading")) {
    const percent = runtime?.state === "downloading" ? undefined : embedding?.percent;
    return percent === undefined ? { state: "downloading" } : { state: "downloading", percent };
  }
  if (!embedding || both.some((item) => item.state === "pending")) return { state: "pending" };
  return { state: "ready" };
}

/** Free space in MiB with one decimal, as the failure details show it. */
export const freeMiB = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

export interface DependencyClient {
  deps(): Promise<unknown>;
  retryDep(id: string): Promise<unknown>;
}

export interface DependencyStoreDeps {
  client: DependencyClient;
  clock: Clock;
  hub: { subscribeGlobal(handler: (event: EngineEvent) => unknown): () => void };
}

export interface DependencyStore {
  items: Accessor<DependencyItem[]>;
  coreDiagnostic: Accessor<CoreDiagnostic | undefined>;
  receipts: Accessor<DefenderReceipt[]>;
  memory: Accessor<MemoryReadiness>;
  /** Whether the memory banner shows: while not ready, and a few seconds after it became ready. */
  memoryBannerShown: Accessor<boolean>;
  /** Whether the list has been read once. */
  loaded: Accessor<boolean>;
  /** Whether the last read failed. */
  loadFailed: Accessor<boolean>;
  refresh(): Promise<void>;
  /** Retries one item, then reads the list again; fails as the retry did. */
  retry(id: string): Promise<void>;
  /** Retries every failed memory item. */
  retryMemory(): Promise<void>;
  /** Polls until the returned stop; one poller however many callers. */
  watch(): () => void;
}

export function createDependencyStore(deps: DependencyStoreDeps): DependencyStore {
  const [items, setItems] = createSignal<DependencyItem[]>([]);
  const [coreDiagnostic, setCoreDiagnostic] = createSignal<CoreDiagnostic>();
  const [receipts, setReceipts] = createSignal<DefenderReceipt[]>([]);
  const [loaded, setLoaded] = createSignal(false);
  const [loadFailed, setLoadFailed] = createSignal(false);
  const [justReady, setJustReady] = createSignal(false);
  const memory = () => memoryReadiness(items());
  let timer: TimerHandle | undefined;
  let readyTimer: TimerHandle | undefined;
  let watchers = 0;
  let stopEvents: (() => void) | undefined;

  function schedule() {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
    if (watchers === 0) return;
    const fast = items().some((item) => item.state === "downloading");
    timer = deps.clock.setTimeout(() => void refresh(), fast ? DEPS_FAST_POLL_MS : DEPS_SLOW_POLL_MS);
  }

  async function refresh() {
    const before = loaded() ? memory().state : undefined;
    try {
      const answer = await deps.client.deps();
      setItems(decodeDependencies(answer));
      setCoreDiagnostic(decodeCoreDiagnostic(answer));
      setReceipts(decodeDefenderReceipts(answer));
      setLoaded(true);
      setLoadFailed(false);
      const after = memory().state;
      if (before !== undefined && before !== "ready" && after === "ready") {
        setJustReady(true);
        if (readyTimer !== undefined) deps.clock.clearTimeout(readyTimer);
        readyTimer = deps.clock.setTimeout(() => setJustReady(false), MEMORY_READY_BANNER_MS);
      }
    } catch {
      // the list stays as last read; the next poll tries again
      setLoadFailed(true);
    } finally {
      schedule();
    }
  }

  return {
    items,
    coreDiagnostic,
    receipts,
    memory,
    memoryBannerShown: () => loaded() && (memory().state !== "ready" || justReady()),
    loaded,
    loadFailed,
    refresh,
    async retry(id) {
      try {
        await deps.client.retryDep(id);
      } finally {
        await refresh();
      }
    },
    async retryMemory() {
      const failed = items().filter(
        (item) => (item.id === MEMORY_EMBEDDING || item.id === MEMORY_RUNTIME) && item.state === "failed",
      );
      await Promise.allSettled(failed.map((item) => deps.client.retryDep(item.id)));
      await refresh();
    },
    watch() {
      watchers += 1;
      if (watchers === 1) {
        stopEvents = deps.hub.subscribeGlobal((event) => {
          if (event.type === "config.updated" && event.data.key === "deps") void refresh();
        });
        void refresh();
      }
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        watchers -= 1;
        if (watchers > 0) return;
        stopEvents?.();
        stopEvents = undefined;
        if (timer !== undefined) deps.clock.clearTimeout(timer);
        timer = undefined;
      };
    },
  };
}
