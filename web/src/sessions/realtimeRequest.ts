import type { Clock } from "../shared/clock";

// Every load a session store makes runs under a label, with its own abort signal and a time-out;
// disposing the store aborts what is still running.

export const REALTIME_REQUEST_TIMEOUT_MS = 15_000;

export class RealtimeRequestTimeoutError extends Error {
  constructor(label: string) {
    super(`${label} timed out after ${REALTIME_REQUEST_TIMEOUT_MS}ms`);
    this.name = "RealtimeRequestTimeoutError";
  }
}

export function disposedError(): Error {
  const error = new Error("session store disposed");
  error.name = "AbortError";
  return error;
}

export interface RealtimeRequests {
  run<T>(label: string, send: (signal: AbortSignal) => Promise<T>): Promise<T>;
  /** Aborts every running request with an AbortError "session store disposed". */
  abortAll(): void;
  readonly running: number;
}

export function createRealtimeRequests(clock: Clock): RealtimeRequests {
  const live = new Set<AbortController>();
  let closed = false;
  return {
    run(label, send) {
      if (closed) return Promise.reject(disposedError());
      const controller = new AbortController();
      live.add(controller);
      let timer: unknown;
      // The request's own promise may ignore its signal; the abort still ends the wait.
      const aborted = new Promise<never>((_, reject) => {
        controller.signal.addEventListener("abort", () => reject(controller.signal.reason), { once: true });
      });
      timer = clock.setTimeout(
        () => controller.abort(new RealtimeRequestTimeoutError(label)),
        REALTIME_REQUEST_TIMEOUT_MS,
      );
      let sent: Promise<Awaited<ReturnType<typeof send>>>;
      try {
        sent = Promise.resolve(send(controller.signal));
      } catch (error) {
        sent = Promise.reject(error);
      }
      return Promise.race([sent, aborted]).finally(() => {
        clock.clearTimeout(timer);
        live.delete(controller);
      });
    },
    abortAll() {
      closed = true;
      for (const controller of [...live]) controller.abort(disposedError());
      live.clear();
    },
    get running() {
      return live.size;
    },
  };
}
