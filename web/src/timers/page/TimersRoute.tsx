import { t } from "../../i18n";
import { useModelCatalogue } from "../../models/catalogue";
import { PageFrame } from "../../shell/PageFrame";
import { useWorkspaces } from "../../workspaces/workspaceStore";
import { useTimers } from "../timersStore";
import { createTimersPageDeps } from "./pageDeps";
import { TimersPageView } from "./TimersPage";
import { TimersPageProvider } from "./types";

/** The "/timers" route: the window's timers store and the page's links to models, workspaces and the frame. */
export default function TimersRoute() {
  const deps = createTimersPageDeps({ models: useModelCatalogue(), workspaces: useWorkspaces() });
  return (
    <PageFrame title={t("timer.list.title")} hideHeader>
      <TimersPageProvider value={{ ops: useTimers(), deps }}>
        <TimersPageView />
      </TimersPageProvider>
    </PageFrame>
  );
}
