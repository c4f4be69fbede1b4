import { t } from "../../i18n";
import {
  fetchLeaderboard,
  fetchPublishedApps,
  installFromMarket,
  listPluginsOrThrow,
  showPluginInForeground,
  uninstallPlugin,
} from "../../services/daemon/extensions";
import { searchApplications, searchMarket } from "../../services/daemon/marketSearch";
import { PageFrame } from "../../shell/PageFrame";
import { showToast } from "../../ui/toast";
import { useAppUpdates } from "../appUpdatesStore";
import { createAppsActions } from "./appsActions";
import { createAppsPageStore } from "./appsPageStore";
import { AppsPageView } from "./AppsPageView";

/** The "/apps/:tab?" route: a page store for as long as the page is shown, over the daemon's marketplace. */
export function AppsPage() {
  const updates = useAppUpdates();
  const store = createAppsPageStore({
    client: { listPlugins: listPluginsOrThrow, searchMarket, searchApplications, fetchLeaderboard, fetchPublishedApps },
    updates,
  });
  const actions = createAppsActions({
    client: { installFromMarket, uninstallPlugin, showPluginInForeground },
    updates,
    installed: store.installed,
    reloadAll: store.loadAll,
    reloadInstalled: store.loadInstalled,
    toast: showToast,
    dispatch: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
  });
  return (
    <PageFrame title={t("apps.brand")} hideHeader>
      <AppsPageView
        store={store}
        actions={actions}
        updateVersionOf={(id) => updates.marketplaceAppUpdateById(id)?.latestVersion}
      />
    </PageFrame>
  );
}

export default AppsPage;
