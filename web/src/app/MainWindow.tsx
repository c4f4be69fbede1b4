import { lazy } from "solid-js";
import { AuthGuard } from "../auth/AuthGuard";
import { WindowChrome } from "../chrome/WindowChrome";
import { AppUpdateNotice } from "../market/AppUpdateNotice";
import { DesktopUpdateNotice } from "../update/DesktopUpdateNotice";

const AgentSplitShell = lazy(() => import("../apppane/AgentSplitShell"));

/**
 * The main window: its own title bar, then the agent workbench beside the app pane once signed in, behind the startup
 * splash; the desktop and mini-app update notices over everything.
 */
export function MainWindow() {
  return (
    <div class="vask-main-window">
      <WindowChrome />
      {/* Checks for a new desktop version on its schedule, signed in or not. */}
      <DesktopUpdateNotice />
      <AuthGuard>
        <AgentSplitShell />
      </AuthGuard>
      {/* Outside the sign-in guard: a new version of an app is news before signing in too. */}
      <AppUpdateNotice />
    </div>
  );
}
