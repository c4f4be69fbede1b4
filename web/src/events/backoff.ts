// Reconnect pacing for the event streams: exponential with jitter, so a fleet of pages that lost
// the same engine does not come back in lockstep, and reset once a connection has proved stable.

export const BACKOFF_BASE_MS = 1_000;
export const BACKOFF_MAX_MS = 30_000;
export const BACKOFF_STABLE_MS = 10_000;
export const BACKOFF_JITTER = 0.2;

export interface SseReconnectBackoff {
  /** The wait before the next attempt; counts the attempt. */
  nextDelay(): number;
  markHealthy(): void;
  /** Resets once the connection opened at `openedAt` has lasted the stable period. */
  noteStable(openedAt: number, now: number): void;
  readonly attempt: number;
}

export function createSseReconnectBackoff(random: () => number = Math.random): SseReconnectBackoff {
  let attempt = 0;
  return {
    nextDelay() {
      const base = Math.min(BACKOFF_MAX_MS, BACKOFF_BASE_MS * 2 ** Math.min(attempt, 30));
      attempt += 1;
      return Math.max(0, Math.round(base * (1 + BACKOFF_JITTER * (2 * random() - 1))));
    },
    markHealthy() {
      attempt = 0;
    },
    noteStable(openedAt, now) {
      if (now - openedAt >= BACKOFF_STABLE_MS) attempt = 0;
    },
    get attempt() {
      return attempt;
    },
  };
}

/** True when the stream has been open for the stable period, so a ping may reset the back-off. */
export function stablePingCanResetBackoff(openedAt: number | null | undefined, now: number): boolean {
  return typeof openedAt === "number" && Number.isFinite(openedAt) && now - openedAt >= BACKOFF_STABLE_MS;
}
