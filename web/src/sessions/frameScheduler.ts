import type { Clock, TimerHandle } from "../shared/clock";

// When buffered text reaches the screen: on the next animation frame, with a 100 ms timer in case
// frames stall, or on a 16 ms timer when the page is hidden or has no animation frames at all.

export const HIDDEN_FRAME_MS = 16;
export const FRAME_FALLBACK_MS = 100;

/** Runs `run` once, at the next frame; the returned function cancels it. */
export interface FrameScheduler {
  request(run: () => void): () => void;
}

export interface FrameSchedulerDeps {
  clock: Clock;
  requestAnimationFrame?: (callback: () => void) => number;
  cancelAnimationFrame?: (handle: number) => void;
  hidden?: () => boolean;
}

export function createFrameScheduler(deps: FrameSchedulerDeps): FrameScheduler {
  const { clock } = deps;
  return {
    request(run) {
      let done = false;
      let frame: number | undefined;
      let timer: TimerHandle;
      const fire = () => {
        if (done) return;
        done = true;
        if (frame !== undefined) deps.cancelAnimationFrame?.(frame);
        clock.clearTimeout(timer);
        run();
      };
      if (!deps.requestAnimationFrame || deps.hidden?.()) {
        timer = clock.setTimeout(fire, HIDDEN_FRAME_MS);
      } else {
        frame = deps.requestAnimationFrame(fire);
        timer = clock.setTimeout(fire, FRAME_FALLBACK_MS);
      }
      return () => {
        if (done) return;
        done = true;
        if (frame !== undefined) deps.cancelAnimationFrame?.(frame);
        clock.clearTimeout(timer);
      };
    },
  };
}

/** The page's frames: the browser's animation frames, and the document's visibility. */
export function pageFrameScheduler(clock: Clock): FrameScheduler {
  const hasFrames = typeof requestAnimationFrame === "function";
  return createFrameScheduler({
    clock,
    requestAnimationFrame: hasFrames ? (callback) => requestAnimationFrame(() => callback()) : undefined,
    cancelAnimationFrame: hasFrames ? (handle) => cancelAnimationFrame(handle) : undefined,
    hidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  });
}
