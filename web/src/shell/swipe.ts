// Horizontal swipes, by touch or by a touchpad's sideways scrolling, reduced to "left" or "right".

export type SwipeDirection = "left" | "right";

export const TOUCH_LOCK_PX = 10;
export const TOUCH_TRIGGER_PX = 64;
export const TOUCH_FLICK_PX = 32;
export const TOUCH_FLICK_SPEED = 0.5;
export const WHEEL_TRIGGER_PX = 160;
export const WHEEL_QUIET_MS = 150;
export const SWIPE_COOLDOWN_MS = 700;

const direction = (dx: number): SwipeDirection => (dx > 0 ? "right" : "left");

/** One touch gesture; `move` and `end` answer a swipe when the gesture makes one. */
export function createTouchSwipe(start: { x: number; y: number; t: number }) {
  let locked: "horizontal" | "other" | null = null;
  let fired = false;
  let last = start;
  const judge = (p: { x: number; y: number }) => {
    const dx = p.x - start.x;
    const dy = p.y - start.y;
    if (locked === null && Math.hypot(dx, dy) >= TOUCH_LOCK_PX)
      locked = Math.abs(dx) > 1.2 * Math.abs(dy) ? "horizontal" : "other";
    return dx;
  };
  return {
    get horizontal() {
      return locked === "horizontal";
    },
    move(p: { x: number; y: number; t: number }): SwipeDirection | null {
      last = p;
      const dx = judge(p);
      if (fired || locked !== "horizontal" || Math.abs(dx) < TOUCH_TRIGGER_PX) return null;
      fired = true;
      return direction(dx);
    },
    end(p: { x: number; y: number; t: number } = last): SwipeDirection | null {
      const dx = judge(p);
      if (fired || locked !== "horizontal") return null;
      const elapsed = Math.max(1, p.t - start.t);
      if (
        Math.abs(dx) >= TOUCH_TRIGGER_PX ||
        (Math.abs(dx) >= TOUCH_FLICK_PX && Math.abs(dx) / elapsed >= TOUCH_FLICK_SPEED)
      ) {
        fired = true;
        return direction(dx);
      }
      return null;
    },
  };
}

/**
 * Sideways wheel deltas add up to a swipe at 160 px when clearly sideways, else the last direction
 * counts once the wheel has been quiet for 150 ms. Scrolling content leftwards (a negative delta)
 * is the finger moving right.
 */
export function createWheelSwipe() {
  let dx = 0;
  let dy = 0;
  let lastDirection: SwipeDirection | null = null;
  const reset = () => {
    dx = 0;
    dy = 0;
    lastDirection = null;
  };
  return {
    wheel(event: { deltaX: number; deltaY: number }): SwipeDirection | null {
      if (Math.abs(event.deltaX) <= Math.abs(event.deltaY)) {
        if (event.deltaX === 0) reset();
        return null;
      }
      dx -= event.deltaX;
      dy += event.deltaY;
      lastDirection = direction(dx);
      if (Math.abs(dx) >= WHEEL_TRIGGER_PX && Math.abs(dx) > 2 * Math.abs(dy)) {
        const out = lastDirection;
        reset();
        return out;
      }
      return null;
    },
    /** The wheel went quiet; answers the last direction of an unfinished gesture. */
    quiet(): SwipeDirection | null {
      const out = lastDirection;
      reset();
      return out;
    },
    get pending() {
      return lastDirection !== null;
    },
  };
}

/** At most one swipe per 700 ms. */
export function createSwipeLimiter(now: () => number) {
  let lastAt = -Infinity;
  return (swipe: SwipeDirection | null): SwipeDirection | null => {
    if (!swipe) return null;
    if (now() - lastAt < SWIPE_COOLDOWN_MS) return null;
    lastAt = now();
    return swipe;
  };
}
