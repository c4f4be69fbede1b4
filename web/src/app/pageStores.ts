import { type AccountServices, webOnlyOpener } from "../account/accountServices";
import { authClient } from "../auth/authClient";
import { onCloudIdentityChange } from "../auth/cloudIdentity";
import { type DisplayPreferences, createDisplayPreferences } from "../display/displayPreferences";
import { type ModelCatalogue, createModelCatalogue } from "../models/catalogue";
import { connectAgentEvents } from "../events/agentEvents";
import { type AuthGuard, createAuthGuard } from "../auth/guardState";
import { type ComposerStore, createComposerStore } from "../composer/composerStore";
import { webDraftStorage } from "../composer/drafts";
import { createPageMentionPickers } from "../composer/mentions/pageMentionPickers";
import { accessTokenStore } from "../auth/pageAccessToken";
import { type AppCatalogStore, createAppCatalogStore } from "../market/appCatalogStore";
import { type AppUpdateNoticeStore, createAppUpdateNoticeStore } from "../market/appUpdateNoticeStore";
import { type AppUpdatesStore, createAppUpdatesStore } from "../market/appUpdatesStore";
import { agentBaseUrl, daemonBaseUrl, onEngineAddressChange } from "../native/runtime";
import { copyText, notify, openExternal, openWithSystem, pickWorkspaceFolderOutcome } from "../native/operations";
import { removeKey, sessionWebStorage, webStorage } from "../native/storage";
import {
  agentApi,
  createClientRequestId,
  isPromptAccepted,
  consumePrefetchedLastPage,
  getCurrentWorkspace,
  prefetchLastPage,
  setCurrentWorkspace,
} from "../services/agent";
import { type ExtensionEventHub, createDaemonExtensionEventHub } from "../services/daemon/extensionEvents";
import { type ImageLoader, createDaemonImageLoader } from "../services/daemon/daemonImage";
import {
  fetchAssistantApps,
  fetchMarketApp,
  installFromMarket,
  listPlugins,
  showPluginInForeground,
} from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import { callSysapp } from "../services/daemon/sysapp";
import { type SettingsStore, createSettingsStore } from "../settings/settingsStore";
import { type AgentEventHub, createAgentEventHub } from "../sessions/eventHub";
import { createModelSpeedRecord } from "../sessions/modelSpeed";
import { type SessionManager, createSessionManager } from "../sessions/sessionManager";
import { type SessionActionsRegistry, createSessionActionsRegistry } from "../sessions/actions/sessionActions";
import { type SessionDockStore, createSessionDockStore } from "../sessions/dock/sessionDockStore";
import { commandTarget, downloadThroughLink } from "../sessions/dock/sessionCommands";
import { systemClock } from "../shared/clock";
import { navigateInFrame } from "../shell/frameNavigation";
import { openMessagePicker } from "../transcript/laterParts";
import { type TranscriptStore, createTranscriptStore } from "../transcript/transcriptStore";
import { showToast } from "../ui/toast";
import { type VoiceStore, createVoiceStore } from "../composer/voice/voiceStore";
import { callAccountOperation } from "../services/cloud/operations";
import { linkChain } from "../links";
import { friendClient, pageFriendOwner } from "../services/friends/pageFriendClient";
import { type SidebarStores, createSidebarStores } from "../shell/sidebar/sidebarStores";
import { type KernelCache, createKernelCache } from "../workspaces/kernel";
import { type WorkspaceStore, createWorkspaceStore } from "../workspaces/workspaceStore";
import type { DesktopUpdateStore } from "../update/desktopUpdateStore";
import { desktopUpdateStore } from "../update/pageDesktopUpdate";
import { timersApi } from "../services/daemon/timers";
import { type TimersStore, createTimersStore } from "../timers/timersStore";
import { documentTimersPage } from "../timers/timersPage";
import { type HomeStore, createHomeStore } from "../home/homeStore";
import { modelSelectionClient } from "../services/daemon/modelSelection";
import { type FavoritesStore, createFavoritesStore } from "../market/favoritesStore";
import { appOpeningFor } from "../market/favorites/useAppOpening";
import { setMentionCatalog } from "../transcript/markdown/appMentionCatalog";
import { exchangeFavorites } from "../services/daemon/appPane";
import { fetchWhoami } from "../services/daemon/extensions";
import { marketplaceBaseUrl } from "../native/runtime";
import { storageApi } from "../services/daemon/storage";
import { type SettingsPageServices, extensionSearchUrl } from "../settings/settingsPageServices";
import { createUsageServices } from "../usage/usageServices";
import { type ProviderSectionStores, createProviderSectionStores } from "../settings/providerSectionStores";
import { type PaletteStore, createPaletteStore } from "../display/paletteStore";
import type { ActivityStore } from "../home/activity/activityStore";
import { createPageActivity } from "../home/activity/pageActivity";
import { type MessagesStores, createMessagesStores } from "../messages/messagesStores";
import { pageMessagesDeps } from "../messages/pageMessagesDeps";

/** The stores one window holds, each made once with its clients. */
export interface PageStores {
  settings: SettingsStore;
  extensionEvents: ExtensionEventHub;
  authGuard: AuthGuard;
  agentEvents: AgentEventHub;
  sessions: SessionManager;
  sessionActions: SessionActionsRegistry;
  appCatalog: AppCatalogStore;
  appUpdates: AppUpdatesStore;
  appUpdateNotice: AppUpdateNoticeStore;
  images: ImageLoader;
  transcript: TranscriptStore;
  composer: ComposerStore;
  sessionDock: SessionDockStore;
  voice: VoiceStore;
  workspaces: WorkspaceStore;
  kernel: KernelCache;
  display: DisplayPreferences;
  models: ModelCatalogue;
  sidebar: SidebarStores;
  desktopUpdate: DesktopUpdateStore;
  timers: TimersStore;
  home: HomeStore;
  favorites: FavoritesStore;
  settingsPage: SettingsPageServices;
  account: AccountServices;
  providerSections: ProviderSectionStores;
  palettes: PaletteStore;
  activity: ActivityStore;
  messages: MessagesStores;
}

/**
 * The application root's one place for making the page's stores: here they meet their clients,
 * the clock and web storage, so nothing below the root imports a transport. Called inside the
 * root's owner; `signal` ends what they keep running when the page goes away.
 */
export function createPageStores(signal: AbortSignal): PageStores {
  const settings = createSettingsStore({ client: agentApi, storage: webStorage });
  const speedRecord = createModelSpeedRecord({ storage: webStorage, clock: systemClock });
  const models = createModelCatalogue({ client: agentApi, speedRecord });
  const agentEvents = createAgentEventHub({
    openStream: (options) => connectAgentEvents(options, { clock: systemClock }),
    onIdentityChange: onCloudIdentityChange,
    onEngineAddressChange,
    showToast,
    reloadSettings: () => settings.loadSettings(true),
    reloadProviders: () => models.load(true),
  });
  const sessionActions = createSessionActionsRegistry({
    client: agentApi,
    clock: systemClock,
    storage: webDraftStorage,
    toast: showToast,
    navigate: (path) => navigateInFrame(path),
  });
  const sessions = createSessionManager({
    client: agentApi,
    hub: agentEvents,
    clock: systemClock,
    storage: webStorage,
    getSetting: (path) => settings.getSetting(path),
    toast: showToast,
    speedRecord,
    prefetchedLastPage: consumePrefetchedLastPage,
    currentWorkspace: getCurrentWorkspace,
    attach: sessionActions.attach,
  });
  signal.addEventListener(
    "abort",
    () => {
      sessions.dispose();
      agentEvents.dispose();
    },
    { once: true },
  );
  // The text size and reduced motion apply from the first screen on, in every window.
  const display = createDisplayPreferences({ settings });
  signal.addEventListener("abort", display.initDisplayPreferences(), { once: true });
  const appCatalog = createAppCatalogStore({
    client: { listPlugins, searchMarket: (query) => searchMarket(query), fetchMarketApp },
    storage: webStorage,
  });
  const workspaces = createWorkspaceStore({
    client: agentApi,
    setEngineWorkspace: setCurrentWorkspace,
    hub: agentEvents,
    clock: systemClock,
    toast: showToast,
    openUrl: openWithSystem,
  });
  const transcript = createTranscriptStore({
    client: agentApi,
    clock: systemClock,
    storage: webStorage,
    getSetting: (path) => settings.getSetting(path),
    toast: showToast,
    navigate: (path) => navigateInFrame(path),
    origins: () => ({ engine: agentBaseUrl(), daemon: daemonBaseUrl() }),
    reveal: (target) => callSysapp("openExternal", { action: "reveal", target }),
  });
  const sidebar = createSidebarStores({
    client: agentApi,
    hub: agentEvents,
    workspaces,
    clock: systemClock,
    storage: webStorage,
    prefetchSession: prefetchLastPage,
    settings,
    notify,
    digest: (key, text) => transcript.speech.digestOf(key, text),
    account: {
      getProfile: () => callAccountOperation("getProfile"),
      assistant: {
        list: fetchAssistantApps,
        installedIds: async () => (await listPlugins()).map((plugin) => plugin.manifest.id),
        foreground: showPluginInForeground,
        install: (id) => installFromMarket(id, undefined, undefined, "assistant-menu"),
      },
    },
    openLink: (url) => void linkChain.openUrl(url),
    friends: {
      identity: pageFriendOwner,
      chat: (path, body, signal) => friendClient.chat(path, body, signal),
      command: (operation, params) => friendClient.command(operation, params),
      // The send queue is loaded on demand: most windows never show a friend message.
      restoreFriendSends: () => import("../friends/friend-send-state").then((m) => m.restoreFriendSends()),
    },
    onConnectionChange: (listener) => {
      const stops = [onCloudIdentityChange(listener), onEngineAddressChange(listener)];
      return () => stops.forEach((stop) => stop());
    },
  });
  signal.addEventListener("abort", () => sidebar.sessionsList.dispose(), { once: true });
  const appInstalled = (appId: string) => appCatalog.installedPlugins().some((plugin) => plugin.manifest.id === appId);
  // Replies draw the mentions of installed apps apart from the others.
  setMentionCatalog({ load: () => appCatalog.loadAppCatalog(), installed: appInstalled });
  signal.addEventListener("abort", () => setMentionCatalog(undefined), { once: true });
  const composer = createComposerStore({
    client: agentApi,
    clock: systemClock,
    storage: { ...webStorage, removeKey: (key) => removeKey(key) },
    drafts: webDraftStorage,
    toast: showToast,
    navigate: (path) => navigateInFrame(path),
    engineUrl: agentBaseUrl,
    onEngineAddressChange,
    mentionPickers: (input) => createPageMentionPickers(input, appCatalog),
    openAppLink: (href) => appOpeningFor(appCatalog).openAppLink(href),
    isAppInstalled: appInstalled,
  });
  // The session actions take the session composer's prompts and slash actions.
  composer.connect(sessionActions.composerHandOff());
  const timers = createTimersStore({
    api: timersApi,
    engine: agentApi,
    hub: agentEvents,
    models: () => models.models(),
    clock: systemClock,
    storage: { ...webStorage, removeKey: (key) => removeKey(key) },
    page: documentTimersPage,
    openSession: (sessionId) => window.dispatchEvent(new CustomEvent("vask:open-session", { detail: sessionId })),
  });
  const appUpdates = createAppUpdatesStore({ client: { searchMarket, installFromMarket }, clock: systemClock });
  const sessionDock = createSessionDockStore({
    client: agentApi,
    clock: systemClock,
    toast: showToast,
    navigate: (path) => navigateInFrame(path),
    setDraft: (sessionId, text) => composer.setSessionDraft(sessionId, { text, attachments: [] }),
    download: downloadThroughLink(systemClock),
    openFolder: (path) => openWithSystem(path),
    confirm: async (text) => window.confirm(text),
    links: linkChain,
    resend: async (sessionId, text) => {
      const send = composer.handOff().sendPrompt;
      if (!send) throw new Error("sending is not connected");
      await send(sessionId, { text, attachments: [] });
    },
  });
  // The header's commands carry out the slash actions that need a session's own screens.
  sessionActions.handleSlash({
    handoff: (sessionId, argument) => {
      const store = sessions.peek(sessionId);
      if (store) void sessionDock.commands.handoff(commandTarget(store), argument, true);
    },
    branch: (sessionId) => openMessagePicker(sessionId),
    agents: (sessionId) => sessionDock.openPanel(sessionId, "agents"),
  });
  composer.connect({ suggestion: sessionDock.nextActions.suggestion });
  const palettes = createPaletteStore({
    settings,
    client: agentApi,
    toast: showToast,
    root: document.documentElement,
    win: window,
    resolvedBase: () => (document.documentElement.dataset.vaskTheme === "light" ? "light" : "dark"),
  });
  signal.addEventListener("abort", () => palettes.dispose(), { once: true });
  const activity = createPageActivity(signal, appUpdates);
  return {
    settings,
    extensionEvents: createDaemonExtensionEventHub(signal),
    authGuard: createAuthGuard({ client: authClient, tokens: accessTokenStore, clock: systemClock }),
    agentEvents,
    sessions,
    appCatalog,
    appUpdates,
    appUpdateNotice: createAppUpdateNoticeStore({
      updates: appUpdates,
      settings,
      clock: systemClock,
      storage: webStorage,
    }),
    images: createDaemonImageLoader(),
    transcript,
    sessionActions,
    composer,
    sessionDock,
    voice: createVoiceStore({ client: agentApi, clock: systemClock, toast: showToast }),
    workspaces,
    kernel: createKernelCache({ readHealth: () => agentApi.health(), storage: sessionWebStorage }),
    display,
    models,
    sidebar,
    desktopUpdate: desktopUpdateStore,
    timers,
    home: createHomeStore({
      selection: {
        client: modelSelectionClient,
        catalogue: models,
        storage: { ...webStorage, removeKey: (key) => removeKey(key) },
        getSetting: (path) => settings.getSetting(path),
        clock: systemClock,
      },
      submission: { client: agentApi, clock: systemClock, newRequestId: createClientRequestId, isPromptAccepted },
      folders: {
        pickNative: pickWorkspaceFolderOutcome,
        listDirs: (path) => agentApi.listDirs(path),
        getWorkspace: () => agentApi.getWorkspace(),
      },
      dependencies: { client: agentApi, clock: systemClock, hub: agentEvents },
      // The guide choice goes to the account that was signed in when the onboarding began.
      persona: {
        settings,
        account: () => activity.captureJourneyChoiceTarget(),
        setGuideChoice: (target, choice) => activity.setJourneyChoice(choice, target),
      },
      memoryBinding: { client: agentApi, toast: showToast },
      defender: { client: agentApi, newRequestId: createClientRequestId },
      copy: async (text) => (await copyText(text)) !== undefined,
      timers,
      repair: {
        client: agentApi,
        openSession: (id) => window.dispatchEvent(new CustomEvent("vask:open-session", { detail: id })),
      },
    }),
    favorites: createFavoritesStore({
      client: { whoami: fetchWhoami, exchange: exchangeFavorites },
      storage: webStorage,
      marketplaceUrl: marketplaceBaseUrl,
      toast: showToast,
    }),
    settingsPage: {
      engine: agentApi,
      storage: storageApi,
      openPath: (path) => openWithSystem(path),
      openUrl: async (url) => (await openExternal(url)) !== "failed",
      clock: systemClock,
      extensionSearchUrl: extensionSearchUrl(),
      usage: createUsageServices(signal),
    },
    account: {
      cloud: authClient,
      engine: agentApi,
      openUrl: webOnlyOpener(async (url) => (await openExternal(url)) !== "failed"),
      copy: async (text) => (await copyText(text)) !== undefined,
      clock: systemClock,
      runtimeInfo: () => window.__VASK_DESKTOP__ ?? {},
      reloadPage: () => window.location.reload(),
    },
    providerSections: createProviderSectionStores({
      client: agentApi,
      hub: agentEvents,
      settings,
      clock: systemClock,
      storage: webStorage,
      toast: showToast,
      openUrl: async (url) => (await openExternal(url)) !== "failed",
      copy: async (text) => (await copyText(text)) !== undefined,
      avatarUrl: (url) => sidebar.account.versionedAvatar(url),
    }),
    palettes,
    activity,
    messages: createMessagesStores(pageMessagesDeps(), signal),
  };
}
