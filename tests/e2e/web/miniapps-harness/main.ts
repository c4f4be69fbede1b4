// Test-only page: the interface's real frame registry, message bridge and cloud configuration,
// built from web/src and handed to the browser tests. Never part of the shipped interface.
import { createCloudDeliveries } from "../../../../web/src/miniapps/cloudDelivery";
import { createAppFileGrants } from "../../../../web/src/miniapps/fileGrants";
import { createBridgeAttacher } from "../../../../web/src/miniapps/frameBridge";
import { createFrameRegistry } from "../../../../web/src/miniapps/frameRegistry";
import { createPickQueue } from "../../../../web/src/miniapps/pickQueue";
import { daemonBaseUrl } from "../../../../web/src/native/runtime";
import { openAppUi } from "../../../../web/src/services/daemon/appFrames";
import { listPluginsOrThrow } from "../../../../web/src/services/daemon/extensions";
import { systemClock } from "../../../../web/src/shared/clock";

declare global {
  interface Window {
    __miniapps: unknown;
  }
}

const picks = createPickQueue();
const cloud = createCloudDeliveries({ clock: systemClock, uiOpen: openAppUi });
const registry = createFrameRegistry({
  clock: systemClock,
  document,
  daemonBase: daemonBaseUrl,
  hostPage: () => ({ origin: location.origin, appOrigin: "vask-ui://localhost", appHost: "vask-ui.localhost" }),
  attach: createBridgeAttacher({
    window,
    grants: createAppFileGrants(),
    picks,
    // No shell here: file commands yield nothing, as outside the desktop.
    fs: { dialog: () => undefined, read: () => undefined, write: () => undefined },
    theme: () => ({ resolved: "dark", preference: "system" }),
    relay: () => import("../../../../web/src/miniapps/app-link-host"),
    after: (entry, post) => cloud.attach(entry, post),
  }),
});

// Every message that reaches the page, so a test can tell when the page has seen a request.
const seen: Array<{ origin: string; type: unknown }> = [];
window.addEventListener("message", (event) =>
  seen.push({ origin: event.origin, type: (event.data as { type?: unknown })?.type }),
);

window.__miniapps = {
  seen,
  registry,
  picks,
  async dock(appId: string) {
    const app = (await listPluginsOrThrow()).find((candidate) => candidate.manifest.id === appId);
    if (!app) throw new Error(`no app ${appId}`);
    const entry = registry.dockFrame(app, document.getElementById("slot")!);
    return entry?.frame.src;
  },
  dataset: (key: string) => ({ ...registry.get(key)?.frame.dataset }),
};
