import { createSignal } from "solid-js";

// The first screenshot of each app shown on the page, read once per app while the page lives. A
// read that fails counts as no screenshot; leaving the page aborts the reads still running.

export interface Screenshot {
  id?: string;
  url: string;
}

export interface CoverCache {
  /** The app's screenshots; undefined while the first read runs. Starts that read when needed. */
  shots(id: string): Screenshot[] | undefined;
  /** The cover (first screenshot's URL), or undefined while loading or when there is none. */
  cover(id: string): string | undefined;
  loading(id: string): boolean;
  /** Reads the app's screenshots again (after an upload or a delete). */
  refetch(id: string): Promise<void>;
  dispose(): void;
}

export function screenshotsOf(list: unknown[]): Screenshot[] {
  const shots: Screenshot[] = [];
  for (const item of list) {
    if (typeof item === "string" && item) shots.push({ url: item });
    else if (item && typeof item === "object") {
      const { id, url } = item as { id?: unknown; url?: unknown };
      if (typeof url === "string" && url)
        shots.push({ url, ...(typeof id === "string" || typeof id === "number" ? { id: String(id) } : {}) });
    }
  }
  return shots;
}

export function createCoverCache(read: (id: string, signal: AbortSignal) => Promise<unknown[]>): CoverCache {
  const [held, setHeld] = createSignal<ReadonlyMap<string, Screenshot[]>>(new Map());
  const running = new Map<string, AbortController>();
  let ended = false;

  async function load(id: string): Promise<void> {
    running.get(id)?.abort();
    const controller = new AbortController();
    running.set(id, controller);
    let shots: Screenshot[] = [];
    try {
      shots = screenshotsOf(await read(id, controller.signal));
    } catch {
      shots = [];
    }
    if (ended || running.get(id) !== controller) return;
    running.delete(id);
    setHeld((map) => new Map(map).set(id, shots));
  }

  const shots = (id: string) => {
    const known = held().get(id);
    if (!known && !running.has(id) && !ended) void load(id);
    return known;
  };

  return {
    shots,
    cover: (id) => shots(id)?.[0]?.url,
    loading: (id) => shots(id) === undefined,
    refetch: (id) => load(id),
    dispose() {
      ended = true;
      for (const controller of running.values()) controller.abort();
      running.clear();
    },
  };
}
