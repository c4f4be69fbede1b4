import { describe, expect, test } from "vitest";
import { createSwipeLimiter, createTouchSwipe, createWheelSwipe } from "./swipe";

type Point = [x: number, y: number, t: number];

function touch(points: Point[], endAt?: Point) {
  const [x, y, t] = points[0];
  const swipe = createTouchSwipe({ x, y, t });
  const out: Array<string | null> = points.slice(1).map(([x, y, t]) => swipe.move({ x, y, t }));
  out.push(swipe.end(endAt ? { x: endAt[0], y: endAt[1], t: endAt[2] } : undefined));
  return out.filter(Boolean);
}

describe("touch swipes", () => {
  test.each([
    [
      "64 px rightwards fires while moving",
      [
        [0, 0, 0],
        [20, 2, 50],
        [64, 5, 100],
      ],
      undefined,
      ["right"],
    ],
    [
      "leftwards likewise",
      [
        [200, 0, 0],
        [136, 0, 100],
      ],
      undefined,
      ["left"],
    ],
    [
      "a fast 40 px flick fires on release",
      [
        [0, 0, 0],
        [40, 0, 40],
      ],
      undefined,
      ["right"],
    ],
    [
      "a slow 40 px drag does not",
      [
        [0, 0, 0],
        [40, 0, 400],
      ],
      undefined,
      [],
    ],
    [
      "31 px is too short even when fast",
      [
        [0, 0, 0],
        [31, 0, 10],
      ],
      undefined,
      [],
    ],
    [
      "a mostly vertical start locks out",
      [
        [0, 0, 0],
        [10, 12, 20],
        [100, 12, 100],
      ],
      undefined,
      [],
    ],
    [
      "dx must be more than 1.2 × dy",
      [
        [0, 0, 0],
        [12, 10, 20],
        [100, 10, 100],
      ],
      undefined,
      [],
    ],
  ] as const)("%s", (_, points, end, fired) => {
    expect(touch(points as unknown as Point[], end)).toEqual(fired);
  });
});

describe("wheel swipes", () => {
  test("sideways deltas add up; a negative delta is a right swipe", () => {
    const w = createWheelSwipe();
    expect(w.wheel({ deltaX: -100, deltaY: 0 })).toBeNull();
    expect(w.wheel({ deltaX: -60, deltaY: 5 })).toBe("right");
    expect(w.wheel({ deltaX: 170, deltaY: 0 })).toBe("left");
  });

  test("a purely vertical event resets; a gesture too diagonal or short fires its direction when the wheel is quiet", () => {
    const w = createWheelSwipe();
    w.wheel({ deltaX: 100, deltaY: 0 });
    w.wheel({ deltaX: 0, deltaY: 30 });
    expect(w.wheel({ deltaX: 100, deltaY: 0 })).toBeNull();
    expect(w.quiet()).toBe("left");
    for (let i = 0; i < 3; i++) expect(w.wheel({ deltaX: -70, deltaY: 60 })).toBeNull();
    expect(w.quiet()).toBe("right");
    expect(w.quiet()).toBeNull();
  });

  test("one swipe per 700 ms", () => {
    let now = 0;
    const limit = createSwipeLimiter(() => now);
    expect(limit("left")).toBe("left");
    now = 699;
    expect(limit("right")).toBeNull();
    now = 700;
    expect(limit("right")).toBe("right");
    expect(limit(null)).toBeNull();
  });
});
