import type { StoreCore } from "./storeCore";

// A turn's course as the store shows it: busy from its start, and what an end clears.

/** Takes the engine's busy state; a busy report with another start time begins a new turn. */
export function applyBusy(core: StoreCore, busy: boolean, turnStartedAt: number | null | undefined): void {
  const [, setBusy] = core.s.busy;
  const [busySince, setBusySince] = core.s.busySince;
  core.batch(() => {
    setBusy(busy);
    if (!busy) {
      core.currentInteractionTool = null;
      setBusySince(null);
      return;
    }
    const start = typeof turnStartedAt === "number" && Number.isFinite(turnStartedAt) ? turnStartedAt : null;
    if (start !== core.turnStartedAt && start !== null) {
      core.s.activityIntent[1]("");
      core.s.turnUsage[1](null);
    }
    if (start !== null) core.turnStartedAt = start;
    setBusySince(start ?? busySince() ?? core.now());
  });
}

/** What an idle session no longer shows: its activity, compaction, an unconfirmed stop, a send in flight. */
export function clearTurn(core: StoreCore): void {
  core.batch(() => {
    core.s.activityIntent[1]("");
    core.s.compacting[1](false);
    core.s.abortUnconfirmed[1](false);
    core.s.sendingSince[1](null);
  });
}
