import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { createSseReconnectBackoff, stablePingCanResetBackoff } from "./backoff";

const delays = (random: () => number, n: number) => {
  const backoff = createSseReconnectBackoff(random);
  return Array.from({ length: n }, () => backoff.nextDelay());
};

describe("SSE reconnect back-off", () => {
  it("doubles from 1 s to 30 s with ±20 % jitter at the extremes of the random source", () => {
    expect(delays(() => 0, 7)).toEqual([800, 1600, 3200, 6400, 12800, 24000, 24000]);
    expect(delays(() => 0.5, 7)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(delays(() => 0.999999, 7).map((d) => Math.round(d / 100) * 100)).toEqual([
      1200, 2400, 4800, 9600, 19200, 36000, 36000,
    ]);
  });

  it("keeps every delay inside its band for any random source, however many attempts", () => {
    fc.assert(
      fc.property(
        fc.array(fc.double({ min: 0, max: 1, maxExcluded: true, noNaN: true }), { minLength: 1, maxLength: 60 }),
        (rs) => {
          let i = 0;
          const ds = delays(() => rs[i++], rs.length);
          ds.forEach((d, n) => {
            const base = Math.min(30_000, 1000 * 2 ** n);
            expect(Number.isInteger(d)).toBe(true);
            expect(d).toBeGreaterThanOrEqual(base * 0.8);
            expect(d).toBeLessThanOrEqual(base * 1.2);
          });
        },
      ),
    );
  });

  it("starts over when marked healthy or after a stable period, not before", () => {
    const backoff = createSseReconnectBackoff(() => 0.5);
    backoff.nextDelay();
    backoff.nextDelay();
    backoff.noteStable(5_000, 14_999);
    expect(backoff.attempt).toBe(2);
    backoff.noteStable(5_000, 15_000);
    expect(backoff.nextDelay()).toBe(1000);
    backoff.markHealthy();
    expect(backoff.attempt).toBe(0);
  });

  it.each<[number | null | undefined, number, boolean]>([
    [null, 50_000, false],
    [undefined, 50_000, false],
    [0, 10_000, true],
    [1_000, 10_999, false],
    [1_000, 11_000, true],
  ])("a ping may reset the back-off (opened %s, now %s) → %s", (openedAt, now, expected) => {
    expect(stablePingCanResetBackoff(openedAt, now)).toBe(expected);
  });
});
