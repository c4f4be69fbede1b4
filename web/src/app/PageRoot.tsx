import type { JSX } from "solid-js";
import { AuthGuardProvider } from "../auth/guardState";
import { ComposerProvider } from "../composer/composerStore";
import { AppCatalogProvider } from "../market/appCatalogStore";
import { AppUpdateNoticeProvider } from "../market/appUpdateNoticeStore";
import { AppUpdatesProvider } from "../market/appUpdatesStore";
import { ImageLoaderProvider } from "../market/imageLoader";
import { ExtensionEventsProvider } from "../services/daemon/extensionEvents";
import { AgentEventHubProvider } from "../sessions/eventHub";
import { SessionManagerProvider } from "../sessions/sessionManager";
import { SessionActionsProvider } from "../sessions/actions/sessionActions";
import { SessionDockProvider } from "../sessions/dock/sessionDockStore";
import { SettingsProvider } from "../settings/settingsStore";
import { TranscriptProvider } from "../transcript/transcriptStore";
import { VoiceProvider } from "../composer/voice/voiceStore";
import { DisplayPreferencesProvider } from "../display/displayPreferences";
import { ModelCatalogueProvider } from "../models/catalogue";
import { SidebarStoresProvider } from "../shell/sidebar/SidebarStoresProvider";
import { KernelCacheProvider } from "../workspaces/kernel";
import { WorkspaceProvider } from "../workspaces/workspaceStore";
import { DesktopUpdateProvider } from "../update/desktopUpdateStore";
import { TimersProvider } from "../timers/timersStore";
import { HomeProvider } from "../home/homeStore";
import { FavoritesProvider } from "../market/favoritesStore";
import { SettingsPageServicesProvider } from "../settings/settingsPageServices";
import { ProviderSectionStoresProvider } from "../settings/providerSectionStores";
import { PaletteProvider } from "../display/paletteStore";
import { ActivityProvider } from "../home/activity/activityStore";
import { MessagesStoresProvider } from "../messages/messagesStores";
import type { PageStores } from "./pageStores";

/** Hands the page's stores to every screen below it, through each store's hook. */
export function PageRoot(props: { stores: PageStores; children: JSX.Element }) {
  return (
    <SettingsProvider value={props.stores.settings}>
      <ExtensionEventsProvider value={props.stores.extensionEvents}>
        <AuthGuardProvider value={props.stores.authGuard}>
          <AgentEventHubProvider value={props.stores.agentEvents}>
            <SessionManagerProvider value={props.stores.sessions}>
              <AppCatalogProvider value={props.stores.appCatalog}>
                <AppUpdatesProvider value={props.stores.appUpdates}>
                  <AppUpdateNoticeProvider value={props.stores.appUpdateNotice}>
                    <ImageLoaderProvider value={props.stores.images}>
                      <TranscriptProvider value={props.stores.transcript}>
                        <WorkspaceProvider value={props.stores.workspaces}>
                          <KernelCacheProvider value={props.stores.kernel}>
                            <SidebarStoresProvider stores={props.stores.sidebar}>
                              <DisplayPreferencesProvider value={props.stores.display}>
                                <ModelCatalogueProvider value={props.stores.models}>
                                  <VoiceProvider value={props.stores.voice}>
                                    <ComposerProvider value={props.stores.composer}>
                                      <DesktopUpdateProvider value={props.stores.desktopUpdate}>
                                        <SessionActionsProvider value={props.stores.sessionActions}>
                                          <TimersProvider value={props.stores.timers}>
                                            <HomeProvider value={props.stores.home}>
                                              <SessionDockProvider value={props.stores.sessionDock}>
                                                <FavoritesProvider value={props.stores.favorites}>
                                                  <SettingsPageServicesProvider value={props.stores.settingsPage}>
                                                    <ProviderSectionStoresProvider
                                                      value={props.stores.providerSections}
                                                    >
                                                      <PaletteProvider value={props.stores.palettes}>
                                                        <ActivityProvider value={props.stores.activity}>
                                                          <MessagesStoresProvider value={props.stores.messages}>
                                                            {props.children}
                                                          </MessagesStoresProvider>
                                                        </ActivityProvider>
                                                      </PaletteProvider>
                                                    </ProviderSectionStoresProvider>
                                                  </SettingsPageServicesProvider>
                                                </FavoritesProvider>
                                              </SessionDockProvider>
                                            </HomeProvider>
                                          </TimersProvider>
                                        </SessionActionsProvider>
                                      </DesktopUpdateProvider>
                                    </ComposerProvider>
                                  </VoiceProvider>
                                </ModelCatalogueProvider>
                              </DisplayPreferencesProvider>
                            </SidebarStoresProvider>
                          </KernelCacheProvider>
                        </WorkspaceProvider>
                      </TranscriptProvider>
                    </ImageLoaderProvider>
                  </AppUpdateNoticeProvider>
                </AppUpdatesProvider>
              </AppCatalogProvider>
            </SessionManagerProvider>
          </AgentEventHubProvider>
        </AuthGuardProvider>
      </ExtensionEventsProvider>
    </SettingsProvider>
  );
}
