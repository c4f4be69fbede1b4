import { authClient } from "../auth/authClient";
import { type AuthGuard, createAuthGuard } from "../auth/guardState";
import { accessTokenStore } from "../auth/pageAccessToken";
import { webStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { type ExtensionEventHub, createDaemonExtensionEventHub } from "../services/daemon/extensionEvents";
import { type SettingsStore, createSettingsStore } from "../settings/settingsStore";
import { systemClock } from "../shared/clock";

/** The stores one window holds, each made once with its clients. */
export interface PageStores {
  settings: SettingsStore;
  extensionEvents: ExtensionEventHub;
  authGuard: AuthGuard;
}

/**
 * The application root's one place for making the page's stores: here they meet their clients,
 * the clock and web storage, so nothing below the root imports a transport. Called inside the
 * root's owner; `signal` ends what they keep running when the page goes away.
 */
export function createPageStores(signal: AbortSignal): PageStores {
  return {
    settings: createSettingsStore({ client: agentApi, storage: webStorage }),
    extensionEvents: createDaemonExtensionEventHub(signal),
    authGuard: createAuthGuard({ client: authClient, tokens: accessTokenStore, clock: systemClock }),
  };
}
