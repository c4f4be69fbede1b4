import { afterEach, describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { listenSwipes } from "./gestures";

describe("swipes on an element", () => {
  const element = document.createElement("div");
  let stop = () => {};
  afterEach(() => stop());

  function listen(leftAtEnd: boolean) {
    const clock = createFakeClock();
    const seen: Array<[string, number]> = [];
    stop = listenSwipes(element, clock, (direction, ms) => seen.push([direction, ms]), { leftAtEnd });
    const wheel = (deltaX: number) => element.dispatchEvent(new WheelEvent("wheel", { deltaX, deltaY: 0 }));
    return { clock, seen, wheel };
  }

  test("a left swipe held for the end of the gesture fires once the wheel is quiet, with the gesture's length", async () => {
    const { clock, seen, wheel } = listen(true);
    wheel(100);
    await clock.advance(100);
    wheel(100);
    expect(seen).toEqual([]);
    await clock.advance(100);
    wheel(30);
    await clock.advance(149);
    expect(seen).toEqual([]);
    await clock.advance(1);
    expect(seen).toEqual([["left", 350]]);
  });

  test("right swipes fire at once; without holding, a left one too; one per 700 ms", async () => {
    const { clock, seen, wheel } = listen(false);
    wheel(-200);
    expect(seen).toEqual([["right", 0]]);
    await clock.advance(300);
    wheel(200);
    await clock.advance(1_000);
    expect(seen).toEqual([["right", 0]]);
    wheel(200);
    expect(seen).toEqual([
      ["right", 0],
      ["left", 0],
    ]);
  });
});
