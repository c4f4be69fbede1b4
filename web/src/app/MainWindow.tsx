import { lazy } from "solid-js";
import { AuthGuard } from "../auth/AuthGuard";
import { WindowChrome } from "../chrome/WindowChrome";

const AgentSplitShell = lazy(() => import("../shell/AgentSplitShell"));

/** The main window: its own title bar, then the agent workbench once signed in, behind the startup splash. */
export function MainWindow() {
  return (
    <div class="vask-main-window">
      <WindowChrome />
      <AuthGuard>
        <AgentSplitShell />
      </AuthGuard>
    </div>
  );
}
