import type { Clock } from "../shared/clock";

// The frame starts loading the whole sessions list as it mounts, before the sidebar asks; the
// sidebar's first unfiltered load takes it when it is fresh enough.

export const PREFETCH_FRESH_MS = 30_000;

interface Prefetch<T> {
  at: number;
  answer: Promise<T>;
}

export function createSessionListPrefetch<T>(deps: { load: () => Promise<T>; clock: Clock }) {
  let held: Prefetch<T> | undefined;
  return {
    start(): void {
      const entry: Prefetch<T> = { at: deps.clock.now(), answer: deps.load() };
      held = entry;
      // A failed prefetch is forgotten; the sidebar loads for itself.
      entry.answer.catch(() => {
        if (held === entry) held = undefined;
      });
    },
    /** Hands over a prefetch started within the last 30 s (once), else undefined. */
    take(): Promise<T> | undefined {
      const entry = held;
      held = undefined;
      if (!entry || deps.clock.now() - entry.at > PREFETCH_FRESH_MS) return undefined;
      return entry.answer;
    },
  };
}
