import { isSeq, type LedgerCursor } from "./ledgerCursor";
import type { ReceiptBook } from "./ledgerReceipts";
import type { EventSink, IncomingFrame, LedgerDiagnostics, LedgerFrame, ResyncReason } from "./ledgerTypes";
import { utf8ByteLength } from "./sseParser";

// Decides what one incoming frame is and whether it may join the queue: baselines and heartbeats
// move the cursor's view of the server, duplicates fall away, and holes, bad frames and a full
// queue become resync requests instead of frames.

export type RequestResync = (
  reason: ResyncReason,
  head?: number,
  baselineSequence?: number,
  unsequenced?: boolean,
) => void;

export interface FrameAdmissionDeps {
  scope: string;
  cursor: LedgerCursor;
  receipts: ReceiptBook;
  expectContiguous: boolean;
  maxFrameBytes: number;
  /** The sinks for a frame; throws when they are not a list of uniquely named sinks. */
  sinksFor: (frame: LedgerFrame) => readonly EventSink[];
  requestResync: RequestResync;
}

export interface FrameAdmission {
  /** Takes one frame; what to await when its sinks still run. */
  admit(incoming: IncomingFrame): Promise<void> | void;
  readonly lastHeartbeat: LedgerDiagnostics["lastHeartbeat"];
  readonly lastBaseline: LedgerDiagnostics["lastBaseline"];
}

function sequenceFromId(id: IncomingFrame["id"]): number | undefined {
  const idSeq = typeof id === "string" && /^[0-9]+$/.test(id) ? Number(id) : undefined;
  return isSeq(idSeq) ? idSeq : undefined;
}

/** UTF-8 bytes of the data as sent; infinite when it cannot be measured. */
function measuredSize(data: unknown): number {
  try {
    const text = typeof data === "string" ? data : JSON.stringify(data);
    if (typeof text !== "string") throw new Error("unmeasurable");
    return utf8ByteLength(text);
  } catch {
    return Number.POSITIVE_INFINITY;
  }
}

function frameSequence(body: Record<string, unknown>, idSeq: number | undefined): number | undefined {
  if (isSeq(body.seq)) return body.seq;
  return body.type === "queue.snapshot" && body.seq === undefined ? undefined : idSeq;
}

export function createFrameAdmission(deps: FrameAdmissionDeps): FrameAdmission {
  const { scope, cursor, receipts, expectContiguous, maxFrameBytes, sinksFor, requestResync } = deps;
  let baselineObservation = 0;
  let lastHeartbeat: LedgerDiagnostics["lastHeartbeat"] = null;
  let lastBaseline: LedgerDiagnostics["lastBaseline"] = null;

  /** The frame's JSON object, or undefined once it has been refused. */
  function readBody(incoming: IncomingFrame): Record<string, unknown> | undefined {
    let data: unknown = incoming.data;
    if (typeof data === "string") {
      try {
        data = JSON.parse(data);
      } catch {
        // Pings may carry no JSON at all; they only keep the connection alive.
        if (incoming.event !== "ping") requestResync("invalid_frame");
        return undefined;
      }
    }
    if (!data || typeof data !== "object" || Array.isArray(data)) {
      requestResync("invalid_frame");
      return undefined;
    }
    return data as Record<string, unknown>;
  }

  /** A new server run: nothing pending can be trusted to belong to it. */
  function followNewBoot(frameBoot: string, seq: number | undefined): void {
    const hadBoot = cursor.boot !== null;
    receipts.discardAll(true);
    cursor.boot = frameBoot;
    cursor.requiredCursor = 0;
    cursor.discardedThrough = 0;
    cursor.committedCursor = 0;
    cursor.everCommitted = false;
    cursor.contiguityMark = null;
    cursor.barrier = null;
    cursor.barrierCoversUnsequenced = false;
    cursor.untrustedLive = false;
    cursor.unsequencedSeen = false;
    cursor.advertisedHead = seq ?? 0;
    cursor.resumable = true;
    requestResync(hadBoot ? "boot_changed" : "baseline", cursor.advertisedHead, seq);
  }

  function admitBaseline(event: string, body: Record<string, unknown>, seq: number | undefined): void {
    const frameBoot = typeof body.boot === "string" && body.boot !== "" ? body.boot : null;
    if (frameBoot !== null && frameBoot !== cursor.boot) followNewBoot(frameBoot, seq);
    else if (frameBoot !== null) cursor.advertisedHead = Math.max(cursor.advertisedHead, seq ?? 0);
    else requestResync("baseline", cursor.advertisedHead, seq);
    if (expectContiguous && cursor.contiguityMark === null && seq !== undefined) cursor.contiguityMark = seq;
    if (event === "ping" && frameBoot !== null && frameBoot.trim() === frameBoot && seq !== undefined) {
      baselineObservation += 1;
      lastBaseline = {
        connectionGeneration: cursor.connectionGeneration,
        boot: frameBoot,
        seq,
        observation: baselineObservation,
      };
    }
  }

  function admitHeartbeat(seq: number | undefined): void {
    cursor.ordinal += 1;
    lastHeartbeat = { connectionGeneration: cursor.connectionGeneration, boot: cursor.boot, ordinal: cursor.ordinal };
    if (seq === undefined) return;
    lastHeartbeat.seq = seq;
    cursor.advertisedHead = Math.max(cursor.advertisedHead, seq);
    const ahead = seq > cursor.committedCursor && receipts.size === 0;
    if (ahead && (!cursor.outstanding || (seq > cursor.requiredCursor && seq > cursor.discardedThrough)))
      requestResync("gap");
  }

  /** Notes a frame without a sequence; false for a duplicate of what is already covered. */
  function isNew(type: string, seq: number | undefined): boolean {
    if (seq === undefined) {
      if (!(type === "queue.snapshot" && cursor.boot !== null)) {
        cursor.resumable = false;
        cursor.unsequencedSeen = true;
      }
      return true;
    }
    return seq > cursor.committedCursor && seq > cursor.discardedThrough;
  }

  /** On a stream that promises no holes, false (after asking for a resync) when frames were skipped. */
  function followsOn(seq: number | undefined): boolean {
    if (!expectContiguous || seq === undefined) return true;
    const lastPending = receipts.lastSeq(cursor.boot);
    if (cursor.contiguityMark !== null || cursor.everCommitted || lastPending !== null) {
      const expected = Math.max(cursor.contiguityMark ?? 0, lastPending ?? 0, cursor.committedCursor) + 1;
      if (seq > expected) {
        requestResync("gap", Math.max(cursor.advertisedHead, seq));
        return false;
      }
    }
    cursor.contiguityMark = Math.max(cursor.contiguityMark ?? seq, seq);
    return true;
  }

  function sinksOf(frame: LedgerFrame): readonly EventSink[] | undefined {
    try {
      return sinksFor(frame);
    } catch {
      requestResync("invalid_frame");
      return undefined;
    }
  }

  function admitEvent(
    incoming: IncomingFrame,
    body: Record<string, unknown>,
    type: string,
    seq: number | undefined,
    size: number,
  ): Promise<void> | void {
    if (!isNew(type, seq)) return;
    const key =
      seq !== undefined
        ? `${cursor.boot ?? "legacy"}:${seq}`
        : `${cursor.connectionGeneration}:unsequenced:${cursor.ordinal + 1}`;
    if (receipts.isIsolated(key)) {
      // Its earlier application may have happened; only the owner's resync can tell.
      cursor.degraded = true;
      return;
    }
    const existing = receipts.find(key);
    if (existing) return receipts.redeliver(existing);
    if (!followsOn(seq)) return;

    const frame: LedgerFrame = { event: incoming.event, data: body };
    if (typeof incoming.id === "string") frame.id = incoming.id;
    const sinks = sinksOf(frame);
    if (!sinks) return;
    if (!receipts.hasRoomFor(sinks.length, size)) {
      requestResync("capacity");
      return;
    }
    cursor.ordinal += 1;
    return receipts.add({
      key,
      frame,
      sinks,
      size,
      scope,
      boot: cursor.boot,
      connectionGeneration: cursor.connectionGeneration,
      ordinal: cursor.ordinal,
      seq,
    });
  }

  return {
    admit(incoming) {
      const idSeq = sequenceFromId(incoming.id);
      const size = measuredSize(incoming.data);
      if (size > maxFrameBytes) {
        requestResync("invalid_frame", Math.max(cursor.advertisedHead, idSeq ?? 0), undefined, idSeq === undefined);
        return;
      }
      const body = readBody(incoming);
      if (!body) return;
      const type = body.type;
      const seq = frameSequence(body, idSeq);
      if (body.baseline === true) return admitBaseline(incoming.event, body, seq);
      if (type === "stream.reset") {
        cursor.resumable = false;
        requestResync("stream_reset");
        return;
      }
      if (incoming.event === "ping" || type === "server.heartbeat") return admitHeartbeat(seq);
      if (typeof type !== "string") {
        requestResync("invalid_frame");
        return;
      }
      return admitEvent(incoming, body, type, seq, size);
    },

    get lastHeartbeat() {
      return lastHeartbeat;
    },

    get lastBaseline() {
      return lastBaseline;
    },
  };
}
