import { t } from "../../i18n";
import {
  deleteScreenshot,
  fetchAppReviews,
  fetchLeaderboard,
  fetchMarketApp,
  fetchMyTips,
  fetchMyTipsSummary,
  fetchPublishedApps,
  fetchScreenshots,
  fetchTipSummary,
  installFromMarket,
  listPluginsOrThrow,
  showPluginInForeground,
  submitAppReview,
  uninstallPlugin,
  unpublishPlugin,
  uploadAppIcon,
  uploadScreenshot,
} from "../../services/daemon/extensions";
import { changeAppAccess, readAppAccess } from "../../services/daemon/appAccess";
import { searchApplications, searchMarket } from "../../services/daemon/marketSearch";
import { PageFrame } from "../../shell/PageFrame";
import { showToast } from "../../ui/toast";
import { useAppUpdates } from "../appUpdatesStore";
import { useFavorites } from "../favoritesStore";
import { useImageLoader } from "../imageLoader";
import { createAppsActions } from "./appsActions";
import { createAppsPageStore } from "./appsPageStore";
import { AppsPageView } from "./AppsPageView";
import { createCoverCache } from "./coverCache";
import { createEarningsStore } from "./earningsStore";

/** The "/apps/:tab?" route: a page store for as long as the page is shown, over the daemon's marketplace. */
export function AppsPage() {
  const updates = useAppUpdates();
  const images = useImageLoader();
  const favorites = useFavorites();
  const store = createAppsPageStore({
    client: { listPlugins: listPluginsOrThrow, searchMarket, searchApplications, fetchLeaderboard, fetchPublishedApps },
    updates,
  });
  const actions = createAppsActions({
    client: { installFromMarket, uninstallPlugin, showPluginInForeground, unpublishPlugin },
    updates,
    installed: store.installed,
    reloadAll: store.loadAll,
    reloadInstalled: store.loadInstalled,
    toast: showToast,
    dispatch: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
  });
  // Only images the daemon relays are shown: a screenshot list naming some other address gets no cover.
  const covers = createCoverCache(async (id, signal) =>
    (await fetchScreenshots(id, signal)).filter(
      (shot) =>
        !!shot &&
        typeof shot === "object" &&
        typeof (shot as { url?: unknown }).url === "string" &&
        images.daemonUrlFor((shot as { url: string }).url) !== undefined,
    ),
  );
  return (
    <PageFrame title={t("apps.brand")} hideHeader>
      <AppsPageView
        store={store}
        actions={actions}
        updateVersionOf={(id) => updates.marketplaceAppUpdateById(id)?.latestVersion}
        services={{
          detail: { fetchAppReviews, submitAppReview, fetchTipSummary },
          edit: { uploadAppIcon, uploadScreenshot, deleteScreenshot, readAppAccess, changeAppAccess },
          covers,
          fetchMarketApp,
          createEarnings: () =>
            createEarningsStore({
              client: { fetchMyTips, fetchMyTipsSummary },
              onLoadMoreFailed: () => showToast(t("apps.earnings.loadFailed"), "error"),
            }),
          favorites,
          toast: showToast,
        }}
      />
    </PageFrame>
  );
}

export default AppsPage;
