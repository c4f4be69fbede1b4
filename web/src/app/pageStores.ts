import { authClient } from "../auth/authClient";
import { onCloudIdentityChange } from "../auth/cloudIdentity";
import { connectAgentEvents } from "../events/agentEvents";
import { type AuthGuard, createAuthGuard } from "../auth/guardState";
import { accessTokenStore } from "../auth/pageAccessToken";
import { type AppCatalogStore, createAppCatalogStore } from "../market/appCatalogStore";
import { type AppUpdateNoticeStore, createAppUpdateNoticeStore } from "../market/appUpdateNoticeStore";
import { type AppUpdatesStore, createAppUpdatesStore } from "../market/appUpdatesStore";
import { agentBaseUrl, daemonBaseUrl, onEngineAddressChange } from "../native/runtime";
import { webStorage } from "../native/storage";
import { agentApi, consumePrefetchedLastPage, getCurrentWorkspace } from "../services/agent";
import { type ExtensionEventHub, createDaemonExtensionEventHub } from "../services/daemon/extensionEvents";
import { type ImageLoader, createDaemonImageLoader } from "../services/daemon/daemonImage";
import { fetchMarketApp, installFromMarket, listPlugins } from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import { callSysapp } from "../services/daemon/sysapp";
import { type SettingsStore, createSettingsStore } from "../settings/settingsStore";
import { type AgentEventHub, createAgentEventHub } from "../sessions/eventHub";
import { createModelSpeedRecord } from "../sessions/modelSpeed";
import { type SessionManager, createSessionManager } from "../sessions/sessionManager";
import { systemClock } from "../shared/clock";
import { type TranscriptStore, createTranscriptStore } from "../transcript/transcriptStore";
import { showToast } from "../ui/toast";
import type { DesktopUpdateStore } from "../update/desktopUpdateStore";
import { desktopUpdateStore } from "../update/pageDesktopUpdate";

/** The stores one window holds, each made once with its clients. */
export interface PageStores {
  settings: SettingsStore;
  extensionEvents: ExtensionEventHub;
  authGuard: AuthGuard;
  agentEvents: AgentEventHub;
  sessions: SessionManager;
  appCatalog: AppCatalogStore;
  appUpdates: AppUpdatesStore;
  appUpdateNotice: AppUpdateNoticeStore;
  images: ImageLoader;
  transcript: TranscriptStore;
  desktopUpdate: DesktopUpdateStore;
}

/**
 * The application root's one place for making the page's stores: here they meet their clients,
 * the clock and web storage, so nothing below the root imports a transport. Called inside the
 * root's owner; `signal` ends what they keep running when the page goes away.
 */
export function createPageStores(signal: AbortSignal): PageStores {
  const settings = createSettingsStore({ client: agentApi, storage: webStorage });
  const agentEvents = createAgentEventHub({
    openStream: (options) => connectAgentEvents(options, { clock: systemClock }),
    onIdentityChange: onCloudIdentityChange,
    onEngineAddressChange,
    showToast,
    reloadSettings: () => settings.loadSettings(true),
  });
  const sessions = createSessionManager({
    client: agentApi,
    hub: agentEvents,
    clock: systemClock,
    storage: webStorage,
    getSetting: (path) => settings.getSetting(path),
    toast: showToast,
    speedRecord: createModelSpeedRecord({ storage: webStorage, clock: systemClock }),
    prefetchedLastPage: consumePrefetchedLastPage,
    currentWorkspace: getCurrentWorkspace,
  });
  signal.addEventListener(
    "abort",
    () => {
      sessions.dispose();
      agentEvents.dispose();
    },
    { once: true },
  );
  const appUpdates = createAppUpdatesStore({ client: { searchMarket, installFromMarket }, clock: systemClock });
  return {
    settings,
    extensionEvents: createDaemonExtensionEventHub(signal),
    authGuard: createAuthGuard({ client: authClient, tokens: accessTokenStore, clock: systemClock }),
    agentEvents,
    sessions,
    appCatalog: createAppCatalogStore({
      client: { listPlugins, searchMarket: (query) => searchMarket(query), fetchMarketApp },
      storage: webStorage,
    }),
    appUpdates,
    appUpdateNotice: createAppUpdateNoticeStore({
      updates: appUpdates,
      settings,
      clock: systemClock,
      storage: webStorage,
    }),
    images: createDaemonImageLoader(),
    transcript: createTranscriptStore({
      client: agentApi,
      clock: systemClock,
      storage: webStorage,
      getSetting: (path) => settings.getSetting(path),
      toast: showToast,
      navigate: (path) => window.location.assign(path),
      origins: () => ({ engine: agentBaseUrl(), daemon: daemonBaseUrl() }),
      reveal: (target) => callSysapp("openExternal", { action: "reveal", target }),
    }),
    desktopUpdate: desktopUpdateStore,
  };
}
