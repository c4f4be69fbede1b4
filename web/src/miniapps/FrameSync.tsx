import { createEffect, onCleanup } from "solid-js";
import { type AppRecord, appIdOf, frameKey } from "./appRecord";
import { pageMiniApps } from "./pageMiniApps";
import { ProviderSettingsOnRequest } from "./ProviderSettingsOnRequest";

export { OPEN_PROVIDER_SETTINGS } from "./ProviderSettingsOnRequest";

/**
 * Keeps the page's frames in step with the installed apps (the app pane's list): background apps get a parked frame,
 * apps that stopped lose theirs. Mounted once, in the main window's agent screen: in a pop-out
 * it would run every background app a second time.
 */
export function FrameSync(props: { apps: () => readonly AppRecord[] | undefined }) {
  const host = pageMiniApps();
  const { registry } = host;
  createEffect(() => {
    const list = props.apps();
    if (!list) return;
    registry.syncFrames(list);
    for (const app of list) {
      const entry = registry.get(frameKey(appIdOf(app), true));
      const shown = entry?.frame.dataset.mobileHash;
      if (entry && shown !== undefined && typeof app.mobileContentHash === "string" && shown !== app.mobileContentHash)
        registry.reloadFrame(entry.key);
    }
  });
  onCleanup(() => registry.syncFrames([]));

  return <ProviderSettingsOnRequest find={(id) => registry.listedApp(id)} pageWide />;
}
