import { agentOperations } from "./operations";

const LAST_PAGE_LIMIT = 30;
const MAX_ENTRIES = 5;
const FRESH_MS = 5_000;

interface Entry {
  at: number;
  answer: Promise<unknown>;
  controller: AbortController;
}

// Per page: each window warms its own sessions.
const cache = new Map<string, Entry>();

/** Starts loading a session's last page when the user is about to open it. */
export function prefetchLastPage(sessionId: string): void {
  if (cache.has(sessionId)) return;
  const controller = new AbortController();
  const answer = agentOperations.getMessages(sessionId, { limit: LAST_PAGE_LIMIT }, { signal: controller.signal });
  const entry: Entry = { at: Date.now(), answer, controller };
  cache.set(sessionId, entry);
  const forget = () => {
    if (cache.get(sessionId) === entry) cache.delete(sessionId);
  };
  answer.then((page) => {
    // A running turn keeps changing the page, so a copy of it is stale at once.
    if (page && typeof page === "object" && (page as { busy?: unknown }).busy === true) forget();
  }, forget);
  while (cache.size > MAX_ENTRIES) cache.delete(cache.keys().next().value as string);
}

/**
 * Hands over a recent prefetch (and forgets it). A caller's abort reaches the prefetch while it is
 * still pending.
 */
export function consumePrefetchedLastPage(sessionId: string, signal?: AbortSignal): Promise<unknown> | undefined {
  const entry = cache.get(sessionId);
  if (!entry) return undefined;
  cache.delete(sessionId);
  if (Date.now() - entry.at > FRESH_MS) return undefined;
  if (!signal) return entry.answer;
  if (signal.aborted) {
    entry.controller.abort();
    return undefined;
  }
  const onAbort = () => entry.controller.abort();
  signal.addEventListener("abort", onAbort, { once: true });
  const unlink = () => signal.removeEventListener("abort", onAbort);
  entry.answer.then(unlink, unlink);
  return entry.answer;
}

/** Forgets every prefetch; for tests that start from a fresh page. */
export function resetPrefetchForTests(): void {
  cache.clear();
}
