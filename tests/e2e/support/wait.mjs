// Waiting for conditions. A deadline here only stops a test that would otherwise hang: it is set
// far above what a loaded machine needs, and nothing is ever waited for by time alone.
export const PATIENCE_MS = 60_000;

/** Polls `condition` (sync or async) until it gives a truthy value or the time is up; gives its last value. */
export async function eventually(condition, timeoutMs = PATIENCE_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}
