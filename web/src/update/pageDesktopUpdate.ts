import { recordDiagnostic } from "../native/diagnostics";
import { webStorage } from "../native/storage";
import { systemClock } from "../shared/clock";
import { shellUpdateClient } from "./desktopUpdateClient";
import { createDesktopUpdateStore } from "./desktopUpdateStore";

// The page's one desktop-update store. Like the access-token store it is made here rather than by
// the root: its offered update, busy flag and progress are page-wide values that other areas (the
// frame's update button) read as plain functions. The notice mounts its schedule.

export const desktopUpdateStore = createDesktopUpdateStore({
  client: shellUpdateClient,
  clock: systemClock,
  storage: webStorage,
  record: recordDiagnostic,
  target: typeof window === "undefined" ? new EventTarget() : window,
});

/** The version of the update on offer, or null: what the frame's update button shows. */
export function offeredDesktopUpdate(): string | null {
  return desktopUpdateStore.offeredUpdate()?.version ?? null;
}
