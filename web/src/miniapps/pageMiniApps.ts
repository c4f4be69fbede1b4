import { accessTokenStore } from "../auth/pageAccessToken";
import { readThemePreference, resolveThemePreference } from "../boot/theme";
import { invokeDesktop, isInShell, listenDesktop } from "../native/bridge";
import { DESKTOP_COMMANDS, LISTEN_ONLY_EVENTS } from "../native/commands";
import { copyTextNative } from "../native/operations";
import { daemonBaseUrl } from "../native/runtime";
import { chooseProvider, openAppUi, providerChoices, providersForApp } from "../services/daemon/appFrames";
import { systemClock } from "../shared/clock";
import { createCloudDeliveries } from "./cloudDelivery";
import { createAppFileGrants } from "./fileGrants";
import { type FrameAddress, type HostPage, frameAddress } from "./frameAddress";
import { createBridgeAttacher } from "./frameBridge";
import { type FrameRegistry, createFrameRegistry } from "./frameRegistry";
import { type MobilePreviewState, createMobilePreviewState } from "./mobilePreviewState";
import { type NativeViewEvent, createNativeViewBridge } from "./nativeViewBridge";
import { type PickQueue, createPickQueue } from "./pickQueue";
import type { ProviderSettingsClient } from "./ProviderSettingsDialog";

// The page's one set of app frames. Like the access-token store it is a page module rather than a
// store made by the root: the frames live in the document itself, outside every component, and a
// second registry in the same page would frame every app twice.

export const APP_ORIGIN = "vask-ui://localhost";
export const APP_HOST = "vask-ui.localhost";

export interface PageMiniApps {
  registry: FrameRegistry;
  picks: PickQueue;
  mobile: MobilePreviewState;
  providers: ProviderSettingsClient;
}

let made: PageMiniApps | undefined;

const hostPage = (): HostPage => ({ origin: window.location.origin, appOrigin: APP_ORIGIN, appHost: APP_HOST });

/** The address this page frames an app at: what the app pane and pop-outs open. */
export function pluginUiUrl(appId: string, mobile = false): FrameAddress {
  return frameAddress(appId, daemonBaseUrl(), hostPage(), mobile);
}

function create(): PageMiniApps {
  const clock = systemClock;
  const grants = createAppFileGrants();
  const picks = createPickQueue();
  const mobile = createMobilePreviewState();
  const cloud = createCloudDeliveries({ clock, uiOpen: openAppUi });
  const inShell = isInShell();
  const attach = createBridgeAttacher({
    window,
    grants,
    picks,
    fs: {
      dialog: (args) =>
        invokeDesktop(
          DESKTOP_COMMANDS.desktopFsDialog,
          args as Parameters<typeof invokeDesktop<"desktop_fs_dialog">>[1],
        ),
      read: (path) => invokeDesktop(DESKTOP_COMMANDS.desktopFsReadFile, { path }),
      write: (path, contentBase64) =>
        invokeDesktop(DESKTOP_COMMANDS.desktopFsWriteFile, { path, contentBase64: String(contentBase64 ?? "") }),
    },
    theme: () => {
      const preference = readThemePreference();
      return { preference, resolved: resolveThemePreference(preference) };
    },
    relay: () => import("./app-link-host"),
    onMobilePost: mobile.onPost,
    onMobileLoad: mobile.onLoad,
    before: (entry, post) =>
      createNativeViewBridge(
        {
          clock,
          invoke: inShell
            ? (call) =>
                invokeDesktop(DESKTOP_COMMANDS.desktopNativeView, call) ?? Promise.reject("native_view_unavailable")
            : undefined,
          listen: inShell
            ? (handler) => listenDesktop<NativeViewEvent>(LISTEN_ONLY_EVENTS.nativeView, handler)
            : undefined,
          tokens: accessTokenStore,
          copyText: copyTextNative,
          windowLabel: () => window.__VASK_SHELL__?.window.label ?? "main",
          newClientId: () => crypto.randomUUID(),
          document,
          window,
        },
        entry,
        post,
      ),
    after: (entry, post) => cloud.attach(entry, post),
  });
  const registry = createFrameRegistry({
    clock,
    document,
    daemonBase: daemonBaseUrl,
    hostPage,
    attach,
  });
  const providers = { slots: providersForApp, choices: providerChoices, choose: chooseProvider };
  return { registry, picks, mobile, providers };
}

export function pageMiniApps(): PageMiniApps {
  made ??= create();
  return made;
}
