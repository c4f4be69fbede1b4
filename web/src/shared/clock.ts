// Time as every store and stream of the interface sees it. Passed in rather than read from the
// globals, so tests of waits, back-off, watchdogs and deadlines run on virtual time and no code
// has to know whether it is being tested.

/** A pending timer; only the clock that made it can clear it. */
export type TimerHandle = unknown;

export interface Clock {
  /** Milliseconds since the epoch. */
  now(): number;
  /**
   * Milliseconds on a clock that only moves forward and stands still while the machine sleeps; set
   * against `now` it tells a suspend or a changed system time.
   */
  monotonic(): number;
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

type Platform = ReturnType<typeof setTimeout>;

// Each call looks the platform's functions up again, so a test that fakes the globals (or a page
// clock a browser test installs) still drives the code that runs on this clock.
export const systemClock: Clock = {
  now: () => Date.now(),
  monotonic: () => performance.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as Platform),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as Platform),
};
