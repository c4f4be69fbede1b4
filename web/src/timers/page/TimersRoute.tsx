import { useModelCatalogue } from "../../models/catalogue";
import { useWorkspaces } from "../../workspaces/workspaceStore";
import { useTimers } from "../timersStore";
import { createTimersPageDeps } from "./pageDeps";
import { TimersPageView } from "./TimersPage";
import { TimersPageProvider } from "./types";

/** The "/timers" route: the window's timers store and the page's links to models, workspaces and the frame. */
export default function TimersRoute() {
  const deps = createTimersPageDeps({ models: useModelCatalogue(), workspaces: useWorkspaces() });
  return (
    <TimersPageProvider value={{ ops: useTimers(), deps }}>
      <TimersPageView />
    </TimersPageProvider>
  );
}
