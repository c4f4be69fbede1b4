import type { Clock } from "../shared/clock";

// Frames never move in the DOM (moving an iframe reloads it); they are laid over whatever slot
// shows them, fixed at its rectangle, and parked off-screen when nothing does.

const PARK_MIN = 100;
const PARK_DEFAULT = { width: 1280, height: 800 };

function place(frame: HTMLElement, rect: { left: number; top: number; width: number; height: number }): void {
  const width = Math.max(0, rect.width);
  const height = Math.max(0, rect.height);
  Object.assign(frame.style, {
    position: "fixed",
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${width}px`,
    height: `${height}px`,
    opacity: "1",
    pointerEvents: "auto",
    zIndex: "1",
  });
  frame.dataset.dockW = String(width);
  frame.dataset.dockH = String(height);
  frame.setAttribute("aria-hidden", "false");
}

/**
 * Keeps the frame over the slot until the returned function is called: on the slot's resize, the
 * window's resize and any scroll, and once more after the current task (layout may still settle).
 */
export function dockOver(frame: HTMLElement, slot: Element, clock: Clock, adjust?: () => void): () => void {
  let ended = false;
  const follow = () => {
    if (ended) return;
    const r = slot.getBoundingClientRect();
    place(frame, { left: r.left, top: r.top, width: r.width, height: r.height });
    adjust?.();
  };
  follow();
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(follow) : undefined;
  observer?.observe(slot);
  window.addEventListener("resize", follow);
  window.addEventListener("scroll", follow, true);
  queueMicrotask(follow);
  const timer = clock.setTimeout(follow, 0);
  return () => {
    ended = true;
    observer?.disconnect();
    window.removeEventListener("resize", follow);
    window.removeEventListener("scroll", follow, true);
    clock.clearTimeout(timer);
  };
}

function sizeOf(value: string | undefined, inline: string): number {
  const n = Number.parseFloat(value ?? "");
  return Number.isFinite(n) ? n : Number.parseFloat(inline);
}

export function park(frame: HTMLElement, preserveSize: boolean): void {
  let width = 1;
  let height = 1;
  if (preserveSize) {
    const w = sizeOf(frame.dataset.dockW, frame.style.width);
    const h = sizeOf(frame.dataset.dockH, frame.style.height);
    const keep = w > PARK_MIN && h > PARK_MIN;
    width = keep ? w : PARK_DEFAULT.width;
    height = keep ? h : PARK_DEFAULT.height;
  }
  Object.assign(frame.style, {
    position: "fixed",
    left: "-10000px",
    top: "0px",
    width: `${width}px`,
    height: `${height}px`,
    opacity: "0",
    pointerEvents: "none",
    zIndex: "-1",
  });
  frame.setAttribute("aria-hidden", "true");
}
