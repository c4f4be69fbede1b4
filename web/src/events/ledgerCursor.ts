import type { ResyncReason } from "./ledgerTypes";

// Where the ledger stands in the stream it follows. One record, written by admission (frames),
// by the ledger itself (commits, acknowledgements, epochs) and by anomalies; the receipt book and
// the resync scheduler only see it through the ledger.

export interface LedgerCursor {
  closed: boolean;
  /** The server run whose sequence is followed; null until a baseline names one. */
  boot: string | null;
  /** Highest sequence the server has announced in a baseline or heartbeat. */
  advertisedHead: number;
  /** Highest sequence whose frame and every earlier one every sink has applied. */
  committedCursor: number;
  /** The cursor a resync must reach to cover every anomaly so far. */
  requiredCursor: number;
  /** Frames at or below this sequence are ignored: an untrusted live epoch's reload covered them. */
  discardedThrough: number;
  /** Ordinal from which completed frames wait for an acknowledged resync before committing. */
  barrier: number | null;
  /** The barrier covers a frame without a sequence, which no cursor can prove was reloaded. */
  barrierCoversUnsequenced: boolean;
  degraded: boolean;
  untrustedLive: boolean;
  /** The committed cursor may be offered to resume a connection. */
  resumable: boolean;
  /** A resync has been asked for and not yet acknowledged as covering everything. */
  outstanding: boolean;
  unsequencedSeen: boolean;
  /** Highest sequence seen on a stream that promises no holes. */
  contiguityMark: number | null;
  everCommitted: boolean;
  connectionGeneration: number;
  /** Ledger-wide count of admitted frames and heartbeats. */
  ordinal: number;
}

export function newLedgerCursor(): LedgerCursor {
  return {
    closed: false,
    boot: null,
    advertisedHead: 0,
    committedCursor: 0,
    requiredCursor: 0,
    discardedThrough: 0,
    barrier: null,
    barrierCoversUnsequenced: false,
    degraded: false,
    untrustedLive: false,
    resumable: true,
    outstanding: false,
    unsequencedSeen: false,
    contiguityMark: null,
    everCommitted: false,
    connectionGeneration: 0,
    ordinal: 0,
  };
}

export const isSeq = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

// These reasons mean frames after the anomaly cannot be trusted to follow the committed ones.
const BARRIER_REASONS: ReadonlySet<ResyncReason> = new Set(["capacity", "invalid_frame", "gap", "stream_reset"]);

/**
 * Records an anomaly: the ledger is degraded until a resync covers `head`. True when this widened
 * what the resync must cover (a higher required cursor or a new barrier), so an answer already on
 * its way falls short.
 */
export function markAnomaly(cursor: LedgerCursor, reason: ResyncReason, head: number, unsequenced: boolean): boolean {
  cursor.degraded = true;
  cursor.outstanding = true;
  let newBarrier = false;
  if (BARRIER_REASONS.has(reason) && cursor.barrier === null) {
    cursor.barrier = cursor.ordinal + 1;
    newBarrier = true;
  }
  if (unsequenced) cursor.barrierCoversUnsequenced = true;
  const before = cursor.requiredCursor;
  cursor.requiredCursor = Math.max(cursor.requiredCursor, cursor.committedCursor, head);
  return cursor.requiredCursor > before || newBarrier;
}
