import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { createSessionListPrefetch } from "./sessionListPrefetch";

describe("sessions list prefetch", () => {
  test("taken once within 30 s; a later take loads afresh", async () => {
    const clock = createFakeClock();
    let loads = 0;
    const prefetch = createSessionListPrefetch({ load: async () => ++loads, clock });
    prefetch.start();
    await clock.advance(30_000);
    await expect(prefetch.take()).resolves.toBe(1);
    expect(prefetch.take()).toBeUndefined();

    prefetch.start();
    await clock.advance(30_001);
    expect(prefetch.take()).toBeUndefined();
  });

  test("a failed prefetch is dropped", async () => {
    const clock = createFakeClock();
    const prefetch = createSessionListPrefetch({ load: () => Promise.reject(new Error("down")), clock });
    prefetch.start();
    await clock.settle();
    expect(prefetch.take()).toBeUndefined();
  });
});
