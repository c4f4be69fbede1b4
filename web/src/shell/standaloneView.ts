// While any full-page frame is mounted the split pane gives the agent side the whole window. The
// count is what matters: one page replacing another must not flicker the pane, so the news goes
// out in a microtask, and only when the answer changed.

export const STANDALONE_MAIN_VIEW_EVENT = "vask:standaloneMainView";

let mounted = 0;
let announced = false;
let queued = false;

function announce(): void {
  if (queued) return;
  queued = true;
  queueMicrotask(() => {
    queued = false;
    const standalone = mounted > 0;
    if (standalone === announced) return;
    announced = standalone;
    window.dispatchEvent(new CustomEvent(STANDALONE_MAIN_VIEW_EVENT, { detail: { standalone } }));
  });
}

/**
 * A request that the full page now shown makes for a pane beside itself: revealing that pane keeps
 * the page, where the same request from anywhere else leaves it.
 */
export class BesidePageRequest extends CustomEvent<unknown> {}

export const isBesidePageRequest = (event: Event): boolean => event instanceof BesidePageRequest;

/** Counts one mounted full-page frame; the returned function uncounts it (once). */
export function holdStandaloneView(): () => void {
  mounted += 1;
  announce();
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    mounted -= 1;
    announce();
  };
}
