import { lazy } from "solid-js";
import { AuthGuard } from "../auth/AuthGuard";
import { WindowChrome } from "../chrome/WindowChrome";
import { AppUpdateNotice } from "../market/AppUpdateNotice";

const AgentFrame = lazy(() => import("../shell/AgentFrame"));

/**
 * The main window: its own title bar, then the agent workbench once signed in, behind the startup
 * splash; the mini-app update notice over everything.
 */
export function MainWindow() {
  return (
    <div class="vask-main-window">
      <WindowChrome />
      <AuthGuard>
        <AgentFrame />
      </AuthGuard>
      {/* Outside the sign-in guard: a new version of an app is news before signing in too. */}
      <AppUpdateNotice />
    </div>
  );
}
