import { describe, expect, it } from "vitest";
import { createFakeClock } from "./fakeClock";

// Every test on virtual time trusts this clock; a timer run early, late or out of order would let
// a wrong back-off or deadline pass.
describe("fake clock", () => {
  it("runs timers in the order they fall due, each at its own instant, and skips cleared ones", async () => {
    const clock = createFakeClock(0);
    const ran: Array<[string, number]> = [];
    const mark = (name: string) => () => ran.push([name, clock.now()]);
    clock.setTimeout(mark("b"), 20);
    clock.setTimeout(mark("a"), 10);
    clock.setTimeout(mark("a2"), 10);
    const gone = clock.setTimeout(mark("gone"), 15);
    const tick = clock.setInterval(mark("tick"), 8);
    clock.clearTimeout(gone);
    await clock.advance(19);
    expect(ran).toEqual([
      ["tick", 8],
      ["a", 10],
      ["a2", 10],
      ["tick", 16],
    ]);
    expect(clock.now()).toBe(19);
    clock.clearInterval(tick);
    await clock.advance(100);
    expect(ran.slice(4)).toEqual([["b", 20]]);
    expect(clock.pending).toBe(0);
  });

  it("lets promise work a timer started settle before the next timer runs, and runs timers it sets", async () => {
    const clock = createFakeClock(0);
    const ran: string[] = [];
    clock.setTimeout(() => {
      void fetchLike().then(() => {
        ran.push("answered");
        clock.setTimeout(() => ran.push("follow-up"), 5);
      });
    }, 10);
    clock.setTimeout(() => ran.push("later"), 12);
    await clock.advance(15);
    expect(ran).toEqual(["answered", "later", "follow-up"]);
  });

  it("moves the wall clock alone on a jump: the monotonic reading and the timers stay", async () => {
    const clock = createFakeClock(1_000);
    const ran: number[] = [];
    clock.setTimeout(() => ran.push(clock.monotonic()), 10);
    await clock.advance(4);
    clock.jumpWall(3_600_000);
    expect([clock.now(), clock.monotonic()]).toEqual([3_601_004, 4]);
    await clock.advance(6);
    expect(ran).toEqual([10]);
  });
});

async function fetchLike(): Promise<void> {
  await new Promise<void>((resolve) => queueMicrotask(resolve));
  await Promise.resolve();
}
