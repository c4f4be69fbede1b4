import { createFrameAdmission } from "./frameAdmission";
import { isSeq, markAnomaly, newLedgerCursor } from "./ledgerCursor";
import { checkSinks, createReceiptBook } from "./ledgerReceipts";
import type { EventLedger, EventLedgerOptions, EventSink, LedgerFrame, ResyncReason } from "./ledgerTypes";
import { createResyncScheduler } from "./resyncScheduler";
import { createSseFrameParser, type SseFrame } from "./sseParser";

export type * from "./ledgerTypes";

// Admits engine event frames in arrival order, applies each to its sinks, and commits a cursor only
// over frames every sink has applied. Anything it cannot vouch for (a gap, a new server run, a bad
// frame, a full queue, a failing sink) becomes a resync request to the owner, one at a time.
// Admission, the receipt book and the resync scheduler each do one of these; this module holds the
// cursor they share and answers the owner.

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
  let sinksFor: (frame: LedgerFrame) => readonly EventSink[];
  if (typeof options.sinks !== "function") {
    if (!Array.isArray(options.sinks) || options.sinks.length === 0) throw new Error("Static event sinks are required");
    const staticSinks = checkSinks(options.sinks);
    sinksFor = () => staticSinks;
  } else {
    const perFrame = options.sinks;
    sinksFor = (frame) => checkSinks(perFrame(frame));
  }
  const clock = options.clock ?? (() => Date.now());
  const parser = createSseFrameParser(maxFrameBytes);

  const cursor = newLedgerCursor();
  let lastEpochGeneration = 0;
  let lastFrameAt: number | null = null;

  const receipts = createReceiptBook({
    retries,
    maxPending,
    maxReceipts,
    maxPendingBytes,
    follows: (boot) => !cursor.closed && boot === cursor.boot,
    onSinkFailed: (seq) => requestResync("sink_failed", Math.max(cursor.advertisedHead, seq ?? 0)),
    onComplete: commit,
  });
  const scheduler = createResyncScheduler({
    onResync: options.onResync,
    position: () => ({
      scope,
      boot: cursor.boot,
      advertisedHead: cursor.advertisedHead,
      committedCursor: cursor.committedCursor,
      requiredCursor: cursor.requiredCursor,
      unknownSinks: receipts.unknownSinks(),
    }),
  });
  const admission = createFrameAdmission({
    scope,
    cursor,
    receipts,
    expectContiguous,
    maxFrameBytes,
    sinksFor,
    requestResync,
  });

  function requestResync(
    reason: ResyncReason,
    head = cursor.advertisedHead,
    baselineSequence?: number,
    unsequenced = false,
  ): void {
    if (cursor.closed) return;
    const widened = markAnomaly(cursor, reason, head, unsequenced);
    scheduler.request(reason, widened, baselineSequence);
  }

  function newConnectionGeneration(): void {
    cursor.connectionGeneration += 1;
    parser.reset();
  }

  function commit(): void {
    if (cursor.closed) return;
    for (
      let entry = receipts.shiftCommittable(cursor.barrier);
      entry;
      entry = receipts.shiftCommittable(cursor.barrier)
    ) {
      if (entry.boot === cursor.boot && entry.seq !== undefined) {
        cursor.committedCursor = Math.max(cursor.committedCursor, entry.seq);
        cursor.everCommitted = true;
        if (cursor.untrustedLive && !cursor.unsequencedSeen && entry.seq > cursor.discardedThrough)
          cursor.resumable = true;
      }
    }
  }

  function updateDegraded(): void {
    cursor.degraded = cursor.outstanding || receipts.unknownSinks().length > 0;
  }

  return {
    acceptFrame(frame, generation) {
      if (cursor.closed || generation !== cursor.connectionGeneration) return Promise.resolve();
      lastFrameAt = clock();
      return Promise.resolve(admission.admit(frame));
    },

    feedChunk(chunk, generation, final = false) {
      if (cursor.closed || generation !== cursor.connectionGeneration || parser.failed) return Promise.resolve();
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
        if (cursor.closed || generation !== cursor.connectionGeneration) break;
        lastFrameAt = clock();
        const admitted = admission.admit({ event: frame.event, data: frame.data, id: frame.id });
        if (admitted) handled.push(admitted);
      }
      // The rest of this connection's bytes cannot be framed any more; it stays ignored until
      // the next connection begins.
      if (broken) requestResync("invalid_frame");
      return handled.length > 0 ? Promise.all(handled).then(() => undefined) : Promise.resolve();
    },

    beginConnection() {
      if (cursor.closed) return undefined;
      newConnectionGeneration();
      return cursor.resumable && cursor.boot !== null && cursor.committedCursor > 0
        ? { boot: cursor.boot, lastSeq: cursor.committedCursor }
        : undefined;
    },

    acknowledgeResync(ack) {
      if (cursor.closed || ack.complete !== true || ack.generation !== scheduler.generation || ack.boot !== cursor.boot)
        return false;
      const covered = ack.cursor;
      if (!isSeq(covered) || covered < cursor.committedCursor) return false;
      const newLiveEpoch = !!ack.newLiveEpoch;
      if (!receipts.canCover(covered, newLiveEpoch)) return false;
      if (newLiveEpoch) {
        receipts.discardAll(true);
        // Nothing from before the new epoch is left to cover.
        cursor.barrierCoversUnsequenced = false;
        newConnectionGeneration();
      }
      receipts.dropCovered(cursor.boot, covered);
      cursor.committedCursor = covered;
      if (expectContiguous && cursor.contiguityMark !== null)
        cursor.contiguityMark = Math.max(cursor.contiguityMark, covered);
      cursor.outstanding = cursor.barrierCoversUnsequenced || covered < cursor.requiredCursor;
      updateDegraded();
      cursor.resumable = !cursor.untrustedLive || !cursor.outstanding;
      if (!cursor.outstanding) {
        cursor.untrustedLive = false;
        cursor.barrier = null;
      }
      commit();
      receipts.forgetCovered(cursor.boot, covered);
      return true;
    },

    startUntrustedLiveEpoch(epoch) {
      const generation = scheduler.generation;
      if (
        cursor.closed ||
        !cursor.degraded ||
        epoch.generation !== generation ||
        epoch.generation <= lastEpochGeneration
      )
        return false;
      if (epoch.boot !== cursor.boot || receipts.hasUntriedNonIdempotent()) return false;
      lastEpochGeneration = epoch.generation;
      cursor.discardedThrough = Math.max(
        cursor.discardedThrough,
        cursor.committedCursor,
        cursor.requiredCursor,
        receipts.highestSeq(),
      );
      receipts.discardAll(false);
      cursor.committedCursor = 0;
      // Live frames resume right after what the owner's reload covered.
      if (cursor.contiguityMark !== null) cursor.contiguityMark = cursor.discardedThrough;
      cursor.barrier = null;
      cursor.barrierCoversUnsequenced = false;
      cursor.resumable = false;
      cursor.untrustedLive = true;
      cursor.degraded = true;
      cursor.outstanding = true;
      newConnectionGeneration();
      return true;
    },

    resolveReceipt(resolution) {
      if (cursor.closed) return false;
      const changed = receipts.resolve(resolution);
      updateDegraded();
      return changed;
    },

    diagnostics() {
      return {
        scope,
        boot: cursor.boot,
        advertisedHead: cursor.advertisedHead,
        committedCursor: cursor.committedCursor,
        lastHeartbeat: admission.lastHeartbeat && { ...admission.lastHeartbeat },
        lastBaseline: admission.lastBaseline && { ...admission.lastBaseline },
        connectionGeneration: cursor.connectionGeneration,
        lastFrameAt,
        degraded: cursor.degraded,
        untrustedLive: cursor.untrustedLive,
        discardedThrough: cursor.discardedThrough,
        admissionBarrierOrdinal: cursor.barrier,
        ...receipts.counts(),
        resyncGeneration: scheduler.generation,
        unknownSinks: receipts.unknownSinks(),
      };
    },

    settledApplications: () => receipts.settledApplications(),

    async settled() {
      for (;;) {
        await receipts.settledApplications();
        const running = scheduler.running();
        if (!running) return;
        await running;
        // Let the follow-up of a queued reason start before looking again.
        await Promise.resolve();
      }
    },

    close() {
      if (cursor.closed) return;
      cursor.closed = true;
      scheduler.close();
      receipts.abortAll(() => (cursor.degraded = true));
      parser.reset();
    },
  };
}
