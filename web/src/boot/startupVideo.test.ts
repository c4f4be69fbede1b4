import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import { LAST_STARTUP_VIDEO_KEY, STARTUP_VIDEOS, chooseStartupVideo, splashVolume } from "./startupVideo";

beforeEach(() => localStorage.clear());

describe("startup clip choice", () => {
  it("never repeats the last clip and remembers the new one", () => {
    fc.assert(
      fc.property(fc.constantFrom(...STARTUP_VIDEOS, "", "/startup/old.mp4"), fc.nat(), (last, pick) => {
        localStorage.setItem(LAST_STARTUP_VIDEO_KEY, last);
        const chosen = chooseStartupVideo((n) => pick % n);
        expect(STARTUP_VIDEOS).toContain(chosen);
        expect(chosen).not.toBe(last);
        expect(localStorage.getItem(LAST_STARTUP_VIDEO_KEY)).toBe(chosen);
      }),
    );
  });

  it("with the fourth clip last, the choice ranges over the other six", () => {
    const choices = Array.from({ length: 6 }, (_, i) => {
      localStorage.setItem(LAST_STARTUP_VIDEO_KEY, STARTUP_VIDEOS[3]);
      return chooseStartupVideo(() => i);
    });
    expect(new Set(choices).size).toBe(6);
    expect(choices).not.toContain(STARTUP_VIDEOS[3]);
  });

  it.each([
    [5.1, 0, 1],
    [5.1, 3.7, 1],
    [5.1, 4.4, 0.5],
    [5.1, 5.1, 0],
    [5.1, 6, 0],
  ])("volume with duration %s at %s is %s", (duration, time, volume) => {
    expect(splashVolume(duration, time)).toBeCloseTo(volume, 5);
  });
});
