import { t } from "../../i18n";
import { fetchLeaderboard, fetchPublishedApps, listPluginsOrThrow } from "../../services/daemon/extensions";
import { searchApplications, searchMarket } from "../../services/daemon/marketSearch";
import { PageFrame } from "../../shell/PageFrame";
import { useAppUpdates } from "../appUpdatesStore";
import { createAppsPageStore } from "./appsPageStore";
import { AppsPageView } from "./AppsPageView";

/** The "/apps/:tab?" route: a page store for as long as the page is shown, over the daemon's marketplace. */
export function AppsPage() {
  const updates = useAppUpdates();
  const store = createAppsPageStore({
    client: { listPlugins: listPluginsOrThrow, searchMarket, searchApplications, fetchLeaderboard, fetchPublishedApps },
    updates,
  });
  return (
    <PageFrame title={t("apps.brand")} hideHeader>
      <AppsPageView store={store} updateVersionOf={(id) => updates.marketplaceAppUpdateById(id)?.latestVersion} />
    </PageFrame>
  );
}

export default AppsPage;
