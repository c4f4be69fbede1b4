import { createSseFrameParser, utf8ByteLength, type SseFrame } from "./sseParser";
import type {
  EventLedger,
  EventLedgerOptions,
  EventSink,
  FrameIdentity,
  IncomingFrame,
  IsolatedReceipt,
  LedgerDiagnostics,
  LedgerFrame,
  Receipt,
  ResyncReason,
  ResyncRequest,
} from "./ledgerTypes";

export type * from "./ledgerTypes";

// Admits engine event frames in arrival order, applies each to its sinks, and commits a cursor only
// over frames every sink has applied. Anything it cannot vouch for (a gap, a new server run, a bad
// frame, a full queue, a failing sink) becomes a resync request to the owner, one at a time.

const PRIORITY: Record<ResyncReason, number> = {
  boot_changed: 5,
  stream_reset: 4,
  invalid_frame: 3,
  capacity: 2,
  gap: 2,
  sink_failed: 1,
  baseline: 0,
};

// These reasons mean frames after the anomaly cannot be trusted to follow the committed ones.
const BARRIER_REASONS: ReadonlySet<ResyncReason> = new Set(["capacity", "invalid_frame", "gap", "stream_reset"]);

interface Entry {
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

const isSeq = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

function checkSinks(sinks: unknown): readonly EventSink[] {
  if (!Array.isArray(sinks)) throw new Error("Unique event sinks are required");
  const ids = new Set<string>();
  for (const sink of sinks as unknown[]) {
    const s = sink as Partial<EventSink> | null;
    if (!s || typeof s.id !== "string" || typeof s.apply !== "function" || typeof s.idempotent !== "boolean" || ids.has(s.id)) {
      throw new Error("Unique event sinks are required");
    }
    ids.add(s.id);
  }
  return sinks as EventSink[];
}

function isPromiseLike(value: unknown): value is PromiseLike<unknown> {
  return !!value && (typeof value === "object" || typeof value === "function") && typeof (value as PromiseLike<unknown>).then === "function";
}

export function createEventLedger(options: EventLedgerOptions): EventLedger {
  const policy = options.policy ?? {};
  const expectContiguous = policy.expectContiguous ?? false;
  const maxPending = policy.maxPending ?? 512;
  const maxReceipts = policy.maxReceipts ?? 2048;
  const maxPendingBytes = policy.maxPendingBytes ?? 64 * 1024 * 1024;
  const maxFrameBytes = policy.maxFrameBytes ?? 64 * 1024 * 1024;
  const retries = policy.idempotentSinkRetries ?? 0;
  for (const bound of [maxPending, maxReceipts, maxPendingBytes, maxFrameBytes]) {
    if (!Number.isSafeInteger(bound) || bound < 1) throw new Error("Invalid event ledger bounds");
  }
  if (retries !== 0 && retries !== 1 && retries !== 2) throw new Error("Invalid event ledger bounds");
  if (typeof options.scope !== "string" || options.scope === "") throw new Error("Event scope is required");
  const scope = options.scope;
  let staticSinks: readonly EventSink[] | null = null;
  if (typeof options.sinks !== "function") {
    if (!Array.isArray(options.sinks) || options.sinks.length === 0) throw new Error("Static event sinks are required");
    staticSinks = checkSinks(options.sinks);
  }
  const sinksFor = options.sinks;
  const onResync = options.onResync;
  const clock = options.clock ?? (() => Date.now());
  const parser = createSseFrameParser(maxFrameBytes);

  let closed = false;
  let boot: string | null = null;
  let advertisedHead = 0;
  let committedCursor = 0;
  let requiredCursor = 0;
  let discardedThrough = 0;
  let barrier: number | null = null;
  let barrierCoversUnsequenced = false;
  let degraded = false;
  let untrustedLive = false;
  let resumable = true;
  let outstanding = false;
  let unsequencedSeen = false;
  let contiguityMark: number | null = null;
  let everCommitted = false;
  let connectionGeneration = 0;
  let resyncGeneration = 0;
  let lastEpochGeneration = 0;
  let ordinal = 0;
  let baselineObservation = 0;
  let lastFrameAt: number | null = null;
  let lastHeartbeat: LedgerDiagnostics["lastHeartbeat"] = null;
  let lastBaseline: LedgerDiagnostics["lastBaseline"] = null;
  let pending: Entry[] = [];
  const byKey = new Map<string, Entry>();
  const isolated = new Map<string, IsolatedRecord>();
  const applications = new Set<Promise<void>>();
  let running: { reason: ResyncReason; done: Promise<void> } | null = null;
  let queued: { reason: ResyncReason; baselineSequence?: number } | null = null;

  function unknownSinks(): string[] {
    const ids = new Set<string>();
    for (const entry of pending) for (const [id, receipt] of entry.receipts) if (receipt === "unknown") ids.add(id);
    for (const record of isolated.values()) for (const [id, receipt] of record.receipts) if (receipt === "unknown") ids.add(id);
    return [...ids];
  }

  function isolatedReceiptCount(): number {
    let count = 0;
    for (const record of isolated.values()) count += record.receipts.size;
    return count;
  }

  function newConnectionGeneration(): void {
    connectionGeneration += 1;
    parser.reset();
  }

  function requestResync(reason: ResyncReason, head = advertisedHead, baselineSequence?: number, unsequenced = false): void {
    if (closed) return;
    degraded = true;
    outstanding = true;
    let newBarrier = false;
    if (BARRIER_REASONS.has(reason) && barrier === null) {
      barrier = ordinal + 1;
      newBarrier = true;
    }
    if (unsequenced) barrierCoversUnsequenced = true;
    const before = requiredCursor;
    requiredCursor = Math.max(requiredCursor, committedCursor, head);
    if (running) {
      const qualifies =
        reason === "boot_changed" ||
        reason === "stream_reset" ||
        reason === "invalid_frame" ||
        reason === "sink_failed" ||
        requiredCursor > before ||
        newBarrier ||
        (running.reason === "baseline" && reason !== "baseline");
      if (qualifies) {
        // The running resync's answer no longer covers everything that went wrong.
        resyncGeneration += 1;
        if (!queued || PRIORITY[reason] >= PRIORITY[queued.reason]) queued = { reason, baselineSequence };
      }
      return;
    }
    launch(reason, baselineSequence);
  }

  function launch(reason: ResyncReason, baselineSequence?: number): void {
    resyncGeneration += 1;
    const request: ResyncRequest = {
      reason,
      scope,
      boot,
      advertisedHead,
      committedCursor,
      requiredCursor,
      generation: resyncGeneration,
      unknownSinks: unknownSinks(),
    };
    if (reason === "baseline" && baselineSequence !== undefined) request.baselineSequence = baselineSequence;
    let answer: Promise<unknown>;
    try {
      answer = Promise.resolve(onResync(request));
    } catch (error) {
      answer = Promise.reject(error);
    }
    const current = {
      reason,
      // A failed resync leaves the ledger degraded with its barrier: the next anomaly asks again.
      done: answer.then(
        () => undefined,
        () => undefined,
      ),
    };
    running = current;
    void current.done.then(() => {
      if (running === current) running = null;
      const next = queued;
      queued = null;
      if (next && !closed) launch(next.reason, next.baselineSequence);
    });
  }

  function isCurrent(entry: Entry): boolean {
    return !closed && !entry.aborted && entry.boot === boot;
  }

  function isolate(entry: Entry): void {
    const receipts = new Map<string, IsolatedReceipt>();
    for (const sink of entry.sinks) {
      const receipt = entry.receipts.get(sink.id);
      if (receipt === "inflight" || receipt === "unknown") receipts.set(sink.id, "unknown");
      else if (receipt === "success" && !sink.idempotent) receipts.set(sink.id, "success");
    }
    if (receipts.size > 0) isolated.set(entry.key, { key: entry.key, boot: entry.boot, seq: entry.seq, ordinal: entry.identity.ordinal, receipts });
  }

  function abortEntry(entry: Entry): void {
    entry.aborted = true;
    entry.controller?.abort();
  }

  function drop(entry: Entry): void {
    abortEntry(entry);
    byKey.delete(entry.key);
  }

  function commit(): void {
    if (closed) return;
    while (pending.length > 0 && pending[0]!.complete && (barrier === null || pending[0]!.identity.ordinal < barrier)) {
      const entry = pending.shift()!;
      byKey.delete(entry.key);
      if (entry.boot === boot && entry.seq !== undefined) {
        committedCursor = Math.max(committedCursor, entry.seq);
        everCommitted = true;
        if (untrustedLive && !unsequencedSeen && entry.seq > discardedThrough) resumable = true;
      }
    }
  }

  function checkComplete(entry: Entry): void {
    if (entry.complete) return;
    if (entry.sinks.every((sink) => entry.receipts.get(sink.id) === "success")) {
      entry.complete = true;
      commit();
    }
  }

  function runSink(entry: Entry, sink: EventSink): Promise<void> | void {
    let attempts = 0;
    const succeeded = (): void => {
      if (isCurrent(entry)) entry.receipts.set(sink.id, "success");
    };
    const failed = (error: unknown): Promise<void> | void => {
      entry.receipts.set(sink.id, "unknown");
      entry.lastFailure = error;
      if (sink.idempotent && attempts <= retries) return attempt();
      entry.failed = true;
      // A late failure of a frame already dropped (new boot, new epoch) is covered by the
      // resync that dropped it; asking again would only make the owner's answer stale.
      if (isCurrent(entry)) requestResync("sink_failed", Math.max(advertisedHead, entry.seq ?? 0));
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

  function start(entry: Entry): void {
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

  function admit(incoming: IncomingFrame): Promise<void> | void {
    const idSeq = typeof incoming.id === "string" && /^[0-9]+$/.test(incoming.id) ? Number(incoming.id) : undefined;
    const sseSeq = isSeq(idSeq) ? idSeq : undefined;

    let size: number;
    try {
      const text = typeof incoming.data === "string" ? incoming.data : JSON.stringify(incoming.data);
      if (typeof text !== "string") throw new Error("unmeasurable");
      size = utf8ByteLength(text);
    } catch {
      size = Number.POSITIVE_INFINITY;
    }
    if (size > maxFrameBytes) {
      requestResync("invalid_frame", Math.max(advertisedHead, sseSeq ?? 0), undefined, sseSeq === undefined);
      return;
    }

    let data: unknown = incoming.data;
    if (typeof data === "string") {
      try {
        data = JSON.parse(data);
      } catch {
        // Pings may carry no JSON at all; they only keep the connection alive.
        if (incoming.event !== "ping") requestResync("invalid_frame");
        return;
      }
    }
    if (!data || typeof data !== "object" || Array.isArray(data)) {
      requestResync("invalid_frame");
      return;
    }
    const body = data as Record<string, unknown>;
    const type = body.type;
    const seq = isSeq(body.seq) ? body.seq : type === "queue.snapshot" && body.seq === undefined ? undefined : sseSeq;

    if (body.baseline === true) {
      const frameBoot = typeof body.boot === "string" && body.boot !== "" ? body.boot : null;
      if (frameBoot !== null && frameBoot !== boot) {
        const hadBoot = boot !== null;
        for (const entry of pending) {
          isolate(entry);
          drop(entry);
        }
        pending = [];
        boot = frameBoot;
        requiredCursor = 0;
        discardedThrough = 0;
        committedCursor = 0;
        everCommitted = false;
        contiguityMark = null;
        barrier = null;
        barrierCoversUnsequenced = false;
        untrustedLive = false;
        unsequencedSeen = false;
        advertisedHead = seq ?? 0;
        resumable = true;
        requestResync(hadBoot ? "boot_changed" : "baseline", advertisedHead, seq);
      } else if (frameBoot !== null) {
        advertisedHead = Math.max(advertisedHead, seq ?? 0);
      } else {
        requestResync("baseline", advertisedHead, seq);
      }
      if (expectContiguous && contiguityMark === null && seq !== undefined) contiguityMark = seq;
      if (incoming.event === "ping" && frameBoot !== null && frameBoot.trim() === frameBoot && seq !== undefined) {
        baselineObservation += 1;
        lastBaseline = { connectionGeneration, boot: frameBoot, seq, observation: baselineObservation };
      }
      return;
    }

    if (type === "stream.reset") {
      resumable = false;
      requestResync("stream_reset");
      return;
    }

    if (incoming.event === "ping" || type === "server.heartbeat") {
      ordinal += 1;
      lastHeartbeat = { connectionGeneration, boot, ordinal };
      if (seq !== undefined) {
        lastHeartbeat.seq = seq;
        advertisedHead = Math.max(advertisedHead, seq);
        if (seq > committedCursor && pending.length === 0 && (!outstanding || (seq > requiredCursor && seq > discardedThrough))) {
          requestResync("gap");
        }
      }
      return;
    }

    if (typeof type !== "string") {
      requestResync("invalid_frame");
      return;
    }

    if (seq === undefined) {
      if (!(type === "queue.snapshot" && boot !== null)) {
        resumable = false;
        unsequencedSeen = true;
      }
    } else if (seq <= committedCursor || seq <= discardedThrough) {
      return;
    }

    const key = seq !== undefined ? `${boot ?? "legacy"}:${seq}` : `${connectionGeneration}:unsequenced:${ordinal + 1}`;
    if (isolated.has(key)) {
      // Its earlier application may have happened; only the owner's resync can tell.
      degraded = true;
      return;
    }
    const existing = byKey.get(key);
    if (existing) {
      if (existing.failed && !existing.running) start(existing);
      return existing.running ?? undefined;
    }

    if (expectContiguous && seq !== undefined) {
      let lastPending: number | null = null;
      for (const entry of pending) if (entry.boot === boot && entry.seq !== undefined) lastPending = entry.seq;
      if (contiguityMark !== null || everCommitted || lastPending !== null) {
        const expected = Math.max(contiguityMark ?? 0, lastPending ?? 0, committedCursor) + 1;
        if (seq > expected) {
          requestResync("gap", Math.max(advertisedHead, seq));
          return;
        }
      }
      contiguityMark = Math.max(contiguityMark ?? seq, seq);
    }

    const frame: LedgerFrame = { event: incoming.event, data: body };
    if (typeof incoming.id === "string") frame.id = incoming.id;
    let sinks: readonly EventSink[];
    try {
      sinks = staticSinks ?? checkSinks((sinksFor as (frame: LedgerFrame) => readonly EventSink[])(frame));
    } catch {
      requestResync("invalid_frame");
      return;
    }

    let receiptCount = sinks.length + isolatedReceiptCount();
    let bytes = size;
    for (const entry of pending) {
      receiptCount += entry.sinks.length;
      bytes += entry.size;
    }
    if (pending.length >= maxPending || receiptCount > maxReceipts || bytes > maxPendingBytes) {
      requestResync("capacity");
      return;
    }

    ordinal += 1;
    const identity = {
      scope,
      boot,
      connectionGeneration,
      ordinal,
      get signal(): AbortSignal {
        if (!entry.controller) {
          entry.controller = new AbortController();
          if (entry.aborted) entry.controller.abort();
        }
        return entry.controller.signal;
      },
    } as FrameIdentity;
    if (seq !== undefined) identity.seq = seq;
    const entry: Entry = {
      sinks,
      key,
      size,
      aborted: false,
      controller: undefined,
      frame,
      identity,
      seq,
      boot,
      receipts: new Map(),
      complete: false,
      lastFailure: undefined,
      failed: false,
      running: null,
    };
    pending.push(entry);
    byKey.set(key, entry);
    start(entry);
    return entry.running ?? undefined;
  }

  function nonIdempotentWithoutReceipt(entry: Entry): boolean {
    return entry.sinks.some((sink) => !sink.idempotent && !entry.receipts.has(sink.id));
  }

  async function settledApplications(): Promise<void> {
    while (applications.size > 0) await Promise.allSettled([...applications]);
  }

  return {
    acceptFrame(frame, generation) {
      if (closed || generation !== connectionGeneration) return Promise.resolve();
      lastFrameAt = clock();
      return Promise.resolve(admit(frame));
    },

    feedChunk(chunk, generation, final = false) {
      if (closed || generation !== connectionGeneration || parser.failed) return Promise.resolve();
      const frames: SseFrame[] = [];
      let broken = false;
      try {
        parser.push(chunk, (frame) => frames.push(frame), final);
        if (final) parser.finish((frame) => frames.push(frame));
      } catch {
        broken = true;
      }
      const handled: Promise<void>[] = [];
      for (const frame of frames) {
        if (closed || generation !== connectionGeneration) break;
        lastFrameAt = clock();
        const admitted = admit({ event: frame.event, data: frame.data, id: frame.id });
        if (admitted) handled.push(admitted);
      }
      // The rest of this connection's bytes cannot be framed any more; it stays ignored until
      // the next connection begins.
      if (broken) requestResync("invalid_frame");
      return handled.length > 0 ? Promise.all(handled).then(() => undefined) : Promise.resolve();
    },

    beginConnection() {
      if (closed) return undefined;
      newConnectionGeneration();
      return resumable && boot !== null && committedCursor > 0 ? { boot, lastSeq: committedCursor } : undefined;
    },

    acknowledgeResync(ack) {
      if (closed || ack.complete !== true || ack.generation !== resyncGeneration || ack.boot !== boot) return false;
      const cursor = ack.cursor;
      if (!isSeq(cursor) || cursor < committedCursor) return false;
      const concerned = ack.newLiveEpoch ? pending : pending.filter((entry) => entry.seq !== undefined && entry.seq <= cursor);
      if (concerned.some(nonIdempotentWithoutReceipt)) return false;
      if (
        !ack.newLiveEpoch &&
        concerned.some((entry) => entry.sinks.some((sink) => !sink.idempotent && entry.receipts.get(sink.id) !== "success"))
      ) {
        return false;
      }
      if (ack.newLiveEpoch) {
        if (pending.some((entry) => entry.seq !== undefined && entry.seq > cursor)) return false;
        for (const entry of pending) {
          isolate(entry);
          drop(entry);
        }
        pending = [];
        // Nothing from before the new epoch is left to cover.
        barrierCoversUnsequenced = false;
        newConnectionGeneration();
      }
      pending = pending.filter((entry) => {
        if (entry.boot === boot && entry.seq !== undefined && entry.seq <= cursor) {
          drop(entry);
          return false;
        }
        return true;
      });
      committedCursor = cursor;
      if (expectContiguous && contiguityMark !== null) contiguityMark = Math.max(contiguityMark, cursor);
      outstanding = barrierCoversUnsequenced || cursor < requiredCursor;
      degraded = outstanding || unknownSinks().length > 0;
      resumable = !untrustedLive || !outstanding;
      if (!outstanding) {
        untrustedLive = false;
        barrier = null;
      }
      commit();
      for (const [key, record] of isolated) {
        const uncertain = [...record.receipts.values()].includes("unknown");
        if (!uncertain && (record.boot !== boot || (record.seq !== undefined && record.seq <= cursor))) isolated.delete(key);
      }
      return true;
    },

    startUntrustedLiveEpoch(epoch) {
      if (closed || !degraded || epoch.generation !== resyncGeneration || epoch.generation <= lastEpochGeneration) return false;
      if (epoch.boot !== boot || pending.some(nonIdempotentWithoutReceipt)) return false;
      lastEpochGeneration = epoch.generation;
      discardedThrough = Math.max(discardedThrough, committedCursor, requiredCursor, ...pending.map((entry) => entry.seq ?? 0));
      for (const entry of pending) {
        if (!entry.complete) isolate(entry);
        drop(entry);
      }
      pending = [];
      committedCursor = 0;
      // Live frames resume right after what the owner's reload covered.
      if (contiguityMark !== null) contiguityMark = discardedThrough;
      barrier = null;
      barrierCoversUnsequenced = false;
      resumable = false;
      untrustedLive = true;
      degraded = true;
      outstanding = true;
      newConnectionGeneration();
      return true;
    },

    resolveReceipt({ key, sinkId, outcome }) {
      if (closed) return false;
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
      degraded = outstanding || unknownSinks().length > 0;
      return changed;
    },

    diagnostics() {
      let pendingBytes = 0;
      let receipts = 0;
      for (const entry of pending) {
        pendingBytes += entry.size;
        receipts += entry.receipts.size;
      }
      return {
        scope,
        boot,
        advertisedHead,
        committedCursor,
        lastHeartbeat: lastHeartbeat && { ...lastHeartbeat },
        lastBaseline: lastBaseline && { ...lastBaseline },
        connectionGeneration,
        lastFrameAt,
        degraded,
        untrustedLive,
        discardedThrough,
        admissionBarrierOrdinal: barrier,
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
        resyncGeneration,
        unknownSinks: unknownSinks(),
      };
    },

    settledApplications,

    async settled() {
      for (;;) {
        await settledApplications();
        if (!running) return;
        await running.done;
        // Let the follow-up of a queued reason start before looking again.
        await Promise.resolve();
      }
    },

    close() {
      if (closed) return;
      closed = true;
      queued = null;
      for (const entry of pending) {
        for (const sink of entry.sinks) {
          if (!sink.idempotent && entry.receipts.get(sink.id) === "inflight") {
            entry.receipts.set(sink.id, "unknown");
            degraded = true;
          }
        }
        abortEntry(entry);
      }
      parser.reset();
    },
  };
}
