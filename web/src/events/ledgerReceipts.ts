import type { EventSink, FrameIdentity, IsolatedReceipt, LedgerDiagnostics, LedgerFrame, Receipt } from "./ledgerTypes";

// The ledger's book of what its sinks have done: every admitted frame not yet committed, in
// arrival order, with one receipt per sink, the running of those sinks, and what remains of
// dropped frames whose outcome nobody knows yet. It keeps no cursor: the ledger decides what a
// completed frame means for its position.

export interface PendingEntry {
  sinks: readonly EventSink[];
  key: string;
  size: number;
  aborted: boolean;
  // Made on first use: most sinks never look at the signal, and an AbortController per frame is a
  // large share of the per-frame cost.
  controller: AbortController | undefined;
  frame: LedgerFrame;
  identity: FrameIdentity;
  seq?: number;
  boot: string | null;
  receipts: Map<string, Receipt>;
  complete: boolean;
  lastFailure: unknown;
  failed: boolean;
  running: Promise<void> | null;
}

interface IsolatedRecord {
  key: string;
  boot: string | null;
  seq?: number;
  ordinal: number;
  receipts: Map<string, IsolatedReceipt>;
}

/** A frame on its way into the book, with the identity its sinks will see. */
export interface NewEntry {
  key: string;
  frame: LedgerFrame;
  sinks: readonly EventSink[];
  size: number;
  scope: string;
  boot: string | null;
  connectionGeneration: number;
  ordinal: number;
  seq?: number;
}

export interface ReceiptBookDeps {
  /** Extra attempts an idempotent sink gets after failing. */
  retries: number;
  maxPending: number;
  maxReceipts: number;
  maxPendingBytes: number;
  /** Whether a frame of this boot still counts: the ledger is open and follows that boot. */
  follows(boot: string | null): boolean;
  /** A sink failed for good on a frame that still counts. */
  onSinkFailed(seq: number | undefined): void;
  /** Every sink of some frame has succeeded: the front of the queue may be committable now. */
  onComplete(): void;
}

export interface ReceiptBook {
  /** Number of pending frames. */
  readonly size: number;
  /** Whether one more frame with this many sinks and bytes stays within the bounds. */
  hasRoomFor(sinks: number, bytes: number): boolean;
  /** Queues the frame and starts its sinks; what to await, or nothing when they all finished. */
  add(fresh: NewEntry): Promise<void> | undefined;
  find(key: string): PendingEntry | undefined;
  /** The frame came again: restart its failed sinks unless they still run, and await them. */
  redeliver(entry: PendingEntry): Promise<void> | undefined;
  /** A dropped frame with this key may have been applied. */
  isIsolated(key: string): boolean;
  /** The sequence of the last pending frame of this boot, if any. */
  lastSeq(boot: string | null): number | null;
  highestSeq(): number;
  /** Takes the front frame off when every sink applied it and it lies before the barrier. */
  shiftCommittable(barrier: number | null): PendingEntry | undefined;
  /**
   * Whether a reload through `cursor` can vouch for the frames it covers: every pending frame when
   * `wholeQueue`, else those at or below the cursor.
   */
  canCover(cursor: number, wholeQueue: boolean): boolean;
  /** Some pending frame has a non-idempotent sink that has not been tried yet. */
  hasUntriedNonIdempotent(): boolean;
  /** Drops every pending frame, keeping what may have happened (of complete ones only when asked). */
  discardAll(isolateComplete: boolean): void;
  /** Drops the pending frames of this boot that a reload through `cursor` covered. */
  dropCovered(boot: string | null, cursor: number): void;
  /** Forgets isolated frames with nothing uncertain left that another boot or the cursor covers. */
  forgetCovered(boot: string | null, cursor: number): void;
  resolve(resolution: { key: string; sinkId: string; outcome: string }): boolean;
  /** Ids of sinks with an unknown outcome, pending or isolated, without repeats. */
  unknownSinks(): string[];
  /** Stops every frame for good; `onUncertain` hears of each non-idempotent sink cut off mid-way. */
  abortAll(onUncertain: () => void): void;
  settledApplications(): Promise<void>;
  counts(): Pick<LedgerDiagnostics, "pending" | "pendingBytes" | "receipts" | "isolatedReceipts">;
}

export function checkSinks(sinks: unknown): readonly EventSink[] {
  if (!Array.isArray(sinks)) throw new Error("Unique event sinks are required");
  const ids = new Set<string>();
  for (const sink of sinks as unknown[]) {
    const s = sink as Partial<EventSink> | null;
    if (
      !s ||
      typeof s.id !== "string" ||
      typeof s.apply !== "function" ||
      typeof s.idempotent !== "boolean" ||
      ids.has(s.id)
    ) {
      throw new Error("Unique event sinks are required");
    }
    ids.add(s.id);
  }
  return sinks as EventSink[];
}

function isPromiseLike(value: unknown): value is PromiseLike<unknown> {
  return (
    !!value &&
    (typeof value === "object" || typeof value === "function") &&
    typeof (value as PromiseLike<unknown>).then === "function"
  );
}

function nonIdempotentWithoutReceipt(entry: PendingEntry): boolean {
  return entry.sinks.some((sink) => !sink.idempotent && !entry.receipts.has(sink.id));
}

export function createReceiptBook(deps: ReceiptBookDeps): ReceiptBook {
  let pending: PendingEntry[] = [];
  const byKey = new Map<string, PendingEntry>();
  const isolated = new Map<string, IsolatedRecord>();
  const applications = new Set<Promise<void>>();

  function isCurrent(entry: PendingEntry): boolean {
    return !entry.aborted && deps.follows(entry.boot);
  }

  function isolatedReceiptCount(): number {
    let count = 0;
    for (const record of isolated.values()) count += record.receipts.size;
    return count;
  }

  function isolate(entry: PendingEntry): void {
    const receipts = new Map<string, IsolatedReceipt>();
    for (const sink of entry.sinks) {
      const receipt = entry.receipts.get(sink.id);
      if (receipt === "inflight" || receipt === "unknown") receipts.set(sink.id, "unknown");
      else if (receipt === "success" && !sink.idempotent) receipts.set(sink.id, "success");
    }
    if (receipts.size > 0)
      isolated.set(entry.key, {
        key: entry.key,
        boot: entry.boot,
        seq: entry.seq,
        ordinal: entry.identity.ordinal,
        receipts,
      });
  }

  function abortEntry(entry: PendingEntry): void {
    entry.aborted = true;
    entry.controller?.abort();
  }

  function drop(entry: PendingEntry): void {
    abortEntry(entry);
    byKey.delete(entry.key);
  }

  function checkComplete(entry: PendingEntry): void {
    if (entry.complete) return;
    if (entry.sinks.every((sink) => entry.receipts.get(sink.id) === "success")) {
      entry.complete = true;
      deps.onComplete();
    }
  }

  function runSink(entry: PendingEntry, sink: EventSink): Promise<void> | void {
    let attempts = 0;
    const succeeded = (): void => {
      if (isCurrent(entry)) entry.receipts.set(sink.id, "success");
    };
    const failed = (error: unknown): Promise<void> | void => {
      entry.receipts.set(sink.id, "unknown");
      entry.lastFailure = error;
      if (sink.idempotent && attempts <= deps.retries) return attempt();
      entry.failed = true;
      // A late failure of a frame already dropped (new boot, new epoch) is covered by the
      // resync that dropped it; asking again would only make the owner's answer stale.
      if (isCurrent(entry)) deps.onSinkFailed(entry.seq);
    };
    const attempt = (): Promise<void> | void => {
      if (!isCurrent(entry)) return;
      const receipt = entry.receipts.get(sink.id);
      if (receipt === "success" || (!sink.idempotent && receipt === "unknown")) return;
      attempts += 1;
      entry.receipts.set(sink.id, "inflight");
      let result: unknown;
      try {
        result = sink.apply(entry.frame, entry.identity);
      } catch (error) {
        return failed(error);
      }
      if (isPromiseLike(result)) return Promise.resolve(result).then(succeeded, failed);
      succeeded();
    };
    return attempt();
  }

  function start(entry: PendingEntry): void {
    entry.failed = false;
    entry.lastFailure = undefined;
    const runs = entry.sinks.map((sink) => runSink(entry, sink));
    checkComplete(entry);
    // Handlers that finished synchronously leave nothing to wait for.
    if (runs.every((run) => run === undefined)) return;
    const application = Promise.allSettled(runs).then(() => {
      entry.running = null;
      applications.delete(application);
      checkComplete(entry);
    });
    entry.running = application;
    applications.add(application);
  }

  function unknownSinks(): string[] {
    const ids = new Set<string>();
    for (const entry of pending) for (const [id, receipt] of entry.receipts) if (receipt === "unknown") ids.add(id);
    for (const record of isolated.values())
      for (const [id, receipt] of record.receipts) if (receipt === "unknown") ids.add(id);
    return [...ids];
  }

  return {
    get size() {
      return pending.length;
    },

    hasRoomFor(sinks, bytes) {
      let receiptCount = sinks + isolatedReceiptCount();
      let total = bytes;
      for (const entry of pending) {
        receiptCount += entry.sinks.length;
        total += entry.size;
      }
      return pending.length < deps.maxPending && receiptCount <= deps.maxReceipts && total <= deps.maxPendingBytes;
    },

    add(fresh) {
      const identity = {
        scope: fresh.scope,
        boot: fresh.boot,
        connectionGeneration: fresh.connectionGeneration,
        ordinal: fresh.ordinal,
        get signal(): AbortSignal {
          if (!entry.controller) {
            entry.controller = new AbortController();
            if (entry.aborted) entry.controller.abort();
          }
          return entry.controller.signal;
        },
      } as FrameIdentity;
      if (fresh.seq !== undefined) identity.seq = fresh.seq;
      const entry: PendingEntry = {
        sinks: fresh.sinks,
        key: fresh.key,
        size: fresh.size,
        aborted: false,
        controller: undefined,
        frame: fresh.frame,
        identity,
        seq: fresh.seq,
        boot: fresh.boot,
        receipts: new Map(),
        complete: false,
        lastFailure: undefined,
        failed: false,
        running: null,
      };
      pending.push(entry);
      byKey.set(entry.key, entry);
      start(entry);
      return entry.running ?? undefined;
    },

    find(key) {
      return byKey.get(key);
    },

    redeliver(entry) {
      if (entry.failed && !entry.running) start(entry);
      return entry.running ?? undefined;
    },

    isIsolated(key) {
      return isolated.has(key);
    },

    lastSeq(boot) {
      let last: number | null = null;
      for (const entry of pending) if (entry.boot === boot && entry.seq !== undefined) last = entry.seq;
      return last;
    },

    highestSeq() {
      return Math.max(0, ...pending.map((entry) => entry.seq ?? 0));
    },

    shiftCommittable(barrier) {
      const first = pending[0];
      if (!first || !first.complete || (barrier !== null && first.identity.ordinal >= barrier)) return undefined;
      pending.shift();
      byKey.delete(first.key);
      return first;
    },

    canCover(cursor, wholeQueue) {
      const concerned = wholeQueue
        ? pending
        : pending.filter((entry) => entry.seq !== undefined && entry.seq <= cursor);
      if (concerned.some(nonIdempotentWithoutReceipt)) return false;
      if (
        !wholeQueue &&
        concerned.some((entry) =>
          entry.sinks.some((sink) => !sink.idempotent && entry.receipts.get(sink.id) !== "success"),
        )
      ) {
        return false;
      }
      return !(wholeQueue && pending.some((entry) => entry.seq !== undefined && entry.seq > cursor));
    },

    hasUntriedNonIdempotent() {
      return pending.some(nonIdempotentWithoutReceipt);
    },

    discardAll(isolateComplete) {
      for (const entry of pending) {
        if (isolateComplete || !entry.complete) isolate(entry);
        drop(entry);
      }
      pending = [];
    },

    dropCovered(boot, cursor) {
      pending = pending.filter((entry) => {
        if (entry.boot === boot && entry.seq !== undefined && entry.seq <= cursor) {
          drop(entry);
          return false;
        }
        return true;
      });
    },

    forgetCovered(boot, cursor) {
      for (const [key, record] of isolated) {
        const uncertain = [...record.receipts.values()].includes("unknown");
        if (!uncertain && (record.boot !== boot || (record.seq !== undefined && record.seq <= cursor)))
          isolated.delete(key);
      }
    },

    resolve({ key, sinkId, outcome }) {
      let changed = false;
      const entry = byKey.get(key);
      if (entry && entry.receipts.get(sinkId) === "unknown" && !entry.running && outcome === "confirmed_applied") {
        entry.receipts.set(sinkId, "success");
        changed = true;
        checkComplete(entry);
      }
      const record = isolated.get(key);
      if (record && record.receipts.get(sinkId) === "unknown") {
        record.receipts.set(sinkId, outcome === "confirmed_applied" ? "success" : "not_applied");
        changed = true;
        if (![...record.receipts.values()].includes("unknown")) isolated.delete(key);
      }
      return changed;
    },

    unknownSinks,

    abortAll(onUncertain) {
      for (const entry of pending) {
        for (const sink of entry.sinks) {
          if (!sink.idempotent && entry.receipts.get(sink.id) === "inflight") {
            entry.receipts.set(sink.id, "unknown");
            onUncertain();
          }
        }
        abortEntry(entry);
      }
    },

    async settledApplications() {
      while (applications.size > 0) await Promise.allSettled([...applications]);
    },

    counts() {
      let pendingBytes = 0;
      let receipts = 0;
      for (const entry of pending) {
        pendingBytes += entry.size;
        receipts += entry.receipts.size;
      }
      return {
        pending: pending.length,
        pendingBytes,
        receipts,
        isolatedReceipts: [...isolated.values()].map((record) => ({
          key: record.key,
          boot: record.boot,
          ...(record.seq !== undefined ? { seq: record.seq } : {}),
          ordinal: record.ordinal,
          sinks: [...record.receipts],
        })),
      };
    },
  };
}
