import { Show, createEffect, createSignal, onCleanup } from "solid-js";
import { type AppRecord, appIdOf, appNameOf, frameKey } from "./appRecord";
import { mayOpenProviderSettings } from "./messageAcceptance";
import { pageMiniApps } from "./pageMiniApps";
import { ProviderSettingsDialog } from "./ProviderSettingsDialog";

export const OPEN_PROVIDER_SETTINGS = "vask:openProviderSettings";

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

  const [settingsFor, setSettingsFor] = createSignal<AppRecord | undefined>();
  const onMessage = (event: MessageEvent) => {
    const data = event.data as { type?: unknown; pluginId?: unknown } | null;
    if (!data || data.type !== OPEN_PROVIDER_SETTINGS || typeof data.pluginId !== "string") return;
    const app = registry.listedApp(data.pluginId);
    if (!app) return;
    if (!mayOpenProviderSettings(event, registry.get(data.pluginId)?.targetOrigin, window.location.origin)) return;
    setSettingsFor(app);
  };
  window.addEventListener("message", onMessage);
  onCleanup(() => window.removeEventListener("message", onMessage));

  return (
    <Show when={settingsFor()}>
      {(app) => (
        <ProviderSettingsDialog
          appId={appIdOf(app())}
          appName={appNameOf(app())}
          client={host.providers}
          onClose={() => setSettingsFor(undefined)}
        />
      )}
    </Show>
  );
}
