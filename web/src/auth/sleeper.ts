import type { Clock, TimerHandle } from "../shared/clock";

export const DISPOSED_MESSAGE = "Authentication owner disposed";

/**
 * Sleeps that end early: `wake` cuts the current (or the next) sleep short, `cancel` rejects every
 * pending sleep so a component that went away stops waiting.
 */
export class Sleeper {
  private pending = new Set<{ resolve: () => void; reject: (e: Error) => void; handle: TimerHandle }>();
  private woken = false;
  private cancelled: Error | undefined;

  constructor(private readonly clock: Clock) {}

  sleep(ms: number): Promise<void> {
    if (this.cancelled) return Promise.reject(this.cancelled);
    if (this.woken) {
      this.woken = false;
      return Promise.resolve();
    }
    return new Promise<void>((resolve, reject) => {
      const entry = {
        resolve: () => {
          this.pending.delete(entry);
          this.clock.clearTimeout(entry.handle);
          resolve();
        },
        reject: (e: Error) => {
          this.pending.delete(entry);
          this.clock.clearTimeout(entry.handle);
          reject(e);
        },
        handle: undefined as TimerHandle,
      };
      entry.handle = this.clock.setTimeout(() => entry.resolve(), ms);
      this.pending.add(entry);
    });
  }

  wake(): void {
    if (this.pending.size === 0) {
      this.woken = true;
      return;
    }
    for (const entry of [...this.pending]) entry.resolve();
  }

  cancel(error = new Error(DISPOSED_MESSAGE)): void {
    this.cancelled = error;
    for (const entry of [...this.pending]) entry.reject(error);
  }
}
