import { lazy } from "solid-js";
import { WindowChrome } from "../chrome/WindowChrome";
import { SplashGate } from "./SplashGate";

const AgentSplitShell = lazy(() => import("../agent/AgentSplitShell"));

/** The main window: its own title bar, then the agent workbench behind the startup splash. */
export function MainWindow() {
  return (
    <div class="vask-main-window">
      <WindowChrome />
      <SplashGate>
        <AgentSplitShell />
      </SplashGate>
    </div>
  );
}
