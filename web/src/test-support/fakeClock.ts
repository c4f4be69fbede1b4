import type { Clock } from "../shared/clock";

// A clock for tests: time stands still until the test moves it, and timers run in the order they
// fall due, each at its own instant.

export interface FakeClock extends Clock {
  /**
   * Moves time forward by `ms`, running every timer that falls due on the way at its own instant.
   * Promise work started by a timer (a fetch answered by a stub, say) settles before the next runs.
   */
  advance(ms: number): Promise<void>;
  /** Lets pending promise work settle without moving time. */
  settle(): Promise<void>;
  /**
   * Moves only the wall clock, as a machine waking from sleep (or a changed system time) does;
   * timers and the monotonic reading stay where they are.
   */
  jumpWall(ms: number): void;
  /** How many timers are waiting. */
  readonly pending: number;
}

interface Timer {
  id: number;
  at: number;
  every?: number;
  callback: () => void;
}

// Captured before any test fakes the globals: settling must really yield to the event loop.
const yieldToLoop: typeof setTimeout = globalThis.setTimeout.bind(globalThis);

export function createFakeClock(start = 1_700_000_000_000): FakeClock {
  let time = start;
  // The monotonic reading is the wall time less every jump of the wall clock alone.
  let jumped = 0;
  let nextId = 1;
  const timers = new Map<number, Timer>();

  const add = (callback: () => void, ms: number, every?: number): number => {
    const id = nextId++;
    timers.set(id, { id, at: time + Math.max(0, ms), every, callback });
    return id;
  };
  const remove = (handle: unknown) => void timers.delete(handle as number);
  const settle = () => new Promise<void>((resolve) => yieldToLoop(resolve, 0));

  /** The timer due first (the earlier-made one on a tie), if any is due by `until`. */
  const due = (until: number): Timer | undefined => {
    let first: Timer | undefined;
    for (const timer of timers.values()) {
      if (timer.at <= until && (!first || timer.at < first.at || (timer.at === first.at && timer.id < first.id)))
        first = timer;
    }
    return first;
  };

  return {
    now: () => time,
    monotonic: () => time - start - jumped,
    jumpWall(ms) {
      time += ms;
      jumped += ms;
      for (const timer of timers.values()) timer.at += ms;
    },
    setTimeout: (callback, ms) => add(callback, ms),
    clearTimeout: remove,
    setInterval: (callback, ms) => add(callback, ms, Math.max(1, ms)),
    clearInterval: remove,
    settle,
    async advance(ms) {
      const until = time + ms;
      await settle();
      for (let timer = due(until); timer; timer = due(until)) {
        time = timer.at;
        if (timer.every === undefined) timers.delete(timer.id);
        else timer.at += timer.every;
        timer.callback();
        await settle();
      }
      time = until;
      await settle();
    },
    get pending() {
      return timers.size;
    },
  };
}
