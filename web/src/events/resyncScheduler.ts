import type { ResyncReason, ResyncRequest } from "./ledgerTypes";

// Puts the ledger's resync requests to its owner one at a time. While an answer is on its way,
// later anomalies that change the question wait behind it, the most serious one kept, and make the
// coming answer stale by moving the generation on.

const PRIORITY: Record<ResyncReason, number> = {
  boot_changed: 5,
  stream_reset: 4,
  invalid_frame: 3,
  capacity: 2,
  gap: 2,
  sink_failed: 1,
  baseline: 0,
};

/** The ledger's state as a request reports it, read when the request is made. */
export type ResyncPosition = Pick<
  ResyncRequest,
  "scope" | "boot" | "advertisedHead" | "committedCursor" | "requiredCursor" | "unknownSinks"
>;

export interface ResyncSchedulerDeps {
  onResync: (request: ResyncRequest) => unknown;
  position: () => ResyncPosition;
}

export interface ResyncScheduler {
  /** Grows with each request and each anomaly that outdates the running one. */
  readonly generation: number;
  /**
   * Asks the owner now, or queues the reason behind the running request when it changes the
   * question: `widened` says the anomaly raised what the resync must cover.
   */
  request(reason: ResyncReason, widened: boolean, baselineSequence?: number): void;
  /** Settles when the running request has (whatever its answer); null when none runs. */
  running(): Promise<void> | null;
  /** Forgets the queued reason; nothing is asked any more. */
  close(): void;
}

export function createResyncScheduler({ onResync, position: readPosition }: ResyncSchedulerDeps): ResyncScheduler {
  let closed = false;
  let generation = 0;
  let running: { reason: ResyncReason; done: Promise<void> } | null = null;
  let queued: { reason: ResyncReason; baselineSequence?: number } | null = null;

  function outdatesRunning(current: ResyncReason, reason: ResyncReason, widened: boolean): boolean {
    return (
      reason === "boot_changed" ||
      reason === "stream_reset" ||
      reason === "invalid_frame" ||
      reason === "sink_failed" ||
      widened ||
      (current === "baseline" && reason !== "baseline")
    );
  }

  function launch(reason: ResyncReason, baselineSequence?: number): void {
    generation += 1;
    const position = readPosition();
    const request: ResyncRequest = {
      reason,
      scope: position.scope,
      boot: position.boot,
      advertisedHead: position.advertisedHead,
      committedCursor: position.committedCursor,
      requiredCursor: position.requiredCursor,
      generation,
      unknownSinks: position.unknownSinks,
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

  return {
    get generation() {
      return generation;
    },

    request(reason, widened, baselineSequence) {
      if (closed) return;
      if (!running) {
        launch(reason, baselineSequence);
        return;
      }
      if (!outdatesRunning(running.reason, reason, widened)) return;
      generation += 1;
      if (!queued || PRIORITY[reason] >= PRIORITY[queued.reason]) queued = { reason, baselineSequence };
    },

    running() {
      return running?.done ?? null;
    },

    close() {
      closed = true;
      queued = null;
    },
  };
}
