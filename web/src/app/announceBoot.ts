import type { RuntimeOutcome } from "../native/runtime";

// End-to-end tests and the start-up benchmark wait for this: the first screen is in the document
// and the runtime information has settled.
export function announceBoot(outcome: RuntimeOutcome): void {
  if (outcome === "ready") {
    performance.mark("vask-boot");
    console.info("[vask] boot ready");
  }
  document.documentElement.dataset.boot = outcome;
}
