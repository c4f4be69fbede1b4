import { createSignal } from "solid-js";

// The heavy renderers (math, highlighting, diagrams) arrive as chunks of their own on first use.
// Until one has arrived, text that needs it is drawn plainly and marked as waiting; when it
// arrives, the generation moves and waiting blocks are drawn again.

const [generation, setGeneration] = createSignal(0);

/** Moves whenever a library arrived that waiting blocks may need. */
export const libraryGeneration = generation;

export function libraryArrived(): void {
  setGeneration((n) => n + 1);
}

let waiting = false;

/** Called by a renderer that drew something plainly because its library is still on its way. */
export function markWaiting(): void {
  waiting = true;
}

/** Runs `draw` and tells whether any part of it waited for a library. */
export function drawNoting<T>(draw: () => T): { value: T; waited: boolean } {
  const outer = waiting;
  waiting = false;
  try {
    const value = draw();
    return { value, waited: waiting };
  } finally {
    waiting = outer || waiting;
  }
}

/** Results kept per source text, the oldest dropped past `limit`. */
export class ResultCache<V> {
  private readonly entries = new Map<string, V>();
  constructor(private readonly limit = 400) {}

  get(key: string): V | undefined {
    return this.entries.get(key);
  }

  set(key: string, value: V): V {
    this.entries.delete(key);
    this.entries.set(key, value);
    if (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return value;
  }
}
