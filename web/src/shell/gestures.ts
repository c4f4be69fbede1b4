import type { Clock } from "../shared/clock";
import { type SwipeDirection, WHEEL_QUIET_MS, createSwipeLimiter, createTouchSwipe, createWheelSwipe } from "./swipe";

/**
 * Turns touch and sideways-wheel gestures on `element` into swipes; `onSwipe` gets the direction
 * and how long the gesture lasted. With `leftAtEnd` a left swipe counts only once its gesture is
 * over (the finger lifted, the wheel quiet). Returns the function that stops listening.
 */
export function listenSwipes(
  element: HTMLElement,
  clock: Clock,
  onSwipe: (direction: SwipeDirection, durationMs: number) => void,
  options: { leftAtEnd?: boolean } = {},
): () => void {
  const limit = createSwipeLimiter(() => clock.now());
  let touch: ReturnType<typeof createTouchSwipe> | null = null;
  let touchStart = 0;
  const point = (e: TouchEvent) => ({ x: e.touches[0]?.clientX ?? 0, y: e.touches[0]?.clientY ?? 0, t: clock.now() });
  const ended = (e: TouchEvent) => ({
    x: e.changedTouches[0]?.clientX ?? 0,
    y: e.changedTouches[0]?.clientY ?? 0,
    t: clock.now(),
  });
  let heldLeft = false;
  const fire = (direction: SwipeDirection | null, startedAt: number, atEnd = false) => {
    if (direction === "left" && options.leftAtEnd && !atEnd) return void (heldLeft = true);
    const allowed = limit(direction);
    if (allowed) onSwipe(allowed, clock.now() - startedAt);
  };
  const endGesture = (direction: SwipeDirection | null, startedAt: number) => {
    const held = heldLeft;
    heldLeft = false;
    fire(direction ?? (held ? "left" : null), startedAt, true);
  };

  const onTouchStart = (e: TouchEvent) => {
    heldLeft = false;
    if (e.touches.length !== 1) return void (touch = null);
    touchStart = clock.now();
    touch = createTouchSwipe(point(e));
  };
  const onTouchMove = (e: TouchEvent) => touch && fire(touch.move(point(e)), touchStart);
  const onTouchEnd = (e: TouchEvent) => {
    if (touch) endGesture(touch.end(ended(e)), touchStart);
    touch = null;
  };

  const wheel = createWheelSwipe();
  let wheelStart = 0;
  let quietTimer: unknown;
  const onWheel = (e: WheelEvent) => {
    if (!wheel.pending && !heldLeft) wheelStart = clock.now();
    const out = wheel.wheel(e);
    if (quietTimer !== undefined) clock.clearTimeout(quietTimer);
    quietTimer = undefined;
    if (out) fire(out, wheelStart);
    if (wheel.pending || heldLeft)
      quietTimer = clock.setTimeout(() => {
        quietTimer = undefined;
        endGesture(wheel.quiet(), wheelStart);
      }, WHEEL_QUIET_MS);
  };

  element.addEventListener("touchstart", onTouchStart, { passive: true });
  element.addEventListener("touchmove", onTouchMove, { passive: true });
  element.addEventListener("touchend", onTouchEnd, { passive: true });
  const onTouchCancel = () => void (touch = null);
  element.addEventListener("touchcancel", onTouchCancel, { passive: true });
  element.addEventListener("wheel", onWheel, { passive: true });
  return () => {
    element.removeEventListener("touchstart", onTouchStart);
    element.removeEventListener("touchmove", onTouchMove);
    element.removeEventListener("touchend", onTouchEnd);
    element.removeEventListener("touchcancel", onTouchCancel);
    element.removeEventListener("wheel", onWheel);
    if (quietTimer !== undefined) clock.clearTimeout(quietTimer);
  };
}
