import type { StoreCore } from "./storeCore";
import { applyBusy } from "./turnState";
import { rebuildFromView } from "./viewRebuild";
import { type ViewFrame, type ViewOutcome, applyViewFrame, terminalKey } from "./viewProjection";

// A view frame (from the stream or a history page) into the store: the projection decides, the
// store follows: a delta in step is drawn on the next frame, anything else rebuilds the message
// list now, the syncing flag follows the view, and a lost step fetches the last page.

export function applyViewToStore(
  core: StoreCore,
  frame: ViewFrame,
  options: { forceFresh?: boolean } = {},
): ViewOutcome {
  const view = core.view;
  const outcome = applyViewFrame(view, frame, options);
  if (outcome.kind === "ignored") return outcome;
  core.mode = "view";
  core.batch(() => {
    if (outcome.kind === "delta") core.renderLater(outcome.messageId);
    else if (outcome.kind === "rebuild") {
      rebuildFromView(core);
      applyBusy(core, view.busy, view.turnStartedAt);
    }
    core.s.syncing[1](view.needsSync);
  });
  const key = terminalKey(view);
  if (key !== null && key !== core.lastTerminalKey) {
    core.lastTerminalKey = key;
    if (!view.busy)
      core.applyEvent(
        { type: "session.status", sessionId: core.sessionId, data: { status: "idle", reason: view.terminal!.reason } },
        true,
      );
  }
  if (view.needsSync) core.recoverView();
  return outcome;
}
