// The shapes the event ledger shares with its owners: frames in, sinks, resync requests and
// the diagnostics view.

export type ResyncReason =
  "boot_changed" | "stream_reset" | "invalid_frame" | "capacity" | "gap" | "sink_failed" | "baseline";

export interface IncomingFrame {
  event: string;
  data: unknown;
  id?: string | null;
}

export interface LedgerFrame {
  event: string;
  data: Record<string, unknown>;
  id?: string;
}

export interface FrameIdentity {
  scope: string;
  boot: string | null;
  seq?: number;
  connectionGeneration: number;
  ordinal: number;
  signal: AbortSignal;
}

export interface EventSink {
  id: string;
  idempotent: boolean;
  apply(frame: LedgerFrame, identity: FrameIdentity): unknown;
}

export interface ResyncRequest {
  reason: ResyncReason;
  scope: string;
  boot: string | null;
  advertisedHead: number;
  committedCursor: number;
  requiredCursor: number;
  generation: number;
  unknownSinks: string[];
  baselineSequence?: number;
}

export interface EventLedgerPolicy {
  expectContiguous?: boolean;
  maxPending?: number;
  maxReceipts?: number;
  maxPendingBytes?: number;
  maxFrameBytes?: number;
  idempotentSinkRetries?: number;
}

export interface EventLedgerOptions {
  scope: string;
  sinks: readonly EventSink[] | ((frame: LedgerFrame) => readonly EventSink[]);
  onResync: (request: ResyncRequest) => unknown;
  policy?: EventLedgerPolicy;
  clock?: () => number;
}

export type Receipt = "inflight" | "success" | "unknown";
export type IsolatedReceipt = "success" | "unknown" | "not_applied";

export interface LedgerDiagnostics {
  scope: string;
  boot: string | null;
  advertisedHead: number;
  committedCursor: number;
  lastHeartbeat: { connectionGeneration: number; boot: string | null; seq?: number; ordinal: number } | null;
  lastBaseline: { connectionGeneration: number; boot: string; seq: number; observation: number } | null;
  connectionGeneration: number;
  lastFrameAt: number | null;
  degraded: boolean;
  untrustedLive: boolean;
  discardedThrough: number;
  admissionBarrierOrdinal: number | null;
  pending: number;
  pendingBytes: number;
  receipts: number;
  isolatedReceipts: {
    key: string;
    boot: string | null;
    seq?: number;
    ordinal: number;
    sinks: [string, IsolatedReceipt][];
  }[];
  resyncGeneration: number;
  unknownSinks: string[];
}

export interface EventLedger {
  acceptFrame(frame: IncomingFrame, connectionGeneration: number): Promise<void>;
  feedChunk(chunk: string | Uint8Array, connectionGeneration: number, final?: boolean): Promise<void>;
  beginConnection(): { boot: string; lastSeq: number } | undefined;
  acknowledgeResync(ack: {
    complete: boolean;
    generation: number;
    boot: string | null;
    cursor: number;
    newLiveEpoch?: boolean;
  }): boolean;
  startUntrustedLiveEpoch(epoch: { generation: number; boot: string | null }): boolean;
  resolveReceipt(resolution: { key: string; sinkId: string; outcome: string }): boolean;
  diagnostics(): LedgerDiagnostics;
  settledApplications(): Promise<void>;
  settled(): Promise<void>;
  close(reason?: string): void;
}
