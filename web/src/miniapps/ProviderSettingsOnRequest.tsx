import { Show, createSignal, onCleanup } from "solid-js";
import { type AppRecord, appIdOf, appNameOf } from "./appRecord";
import { mayOpenProviderSettings } from "./messageAcceptance";
import { pageMiniApps } from "./pageMiniApps";
import { ProviderSettingsDialog } from "./ProviderSettingsDialog";

export const OPEN_PROVIDER_SETTINGS = "vask:openProviderSettings";

// Page-wide answerers mounted now. An app view answers only where none is (a pop-out window), so a
// request in the main window opens one dialog, not one per view holding the app.
let pageWide = 0;

/**
 * Opens an app's provider settings when a window posts {type "vask:openProviderSettings",
 * pluginId} for an app that `find` knows, from the page itself or from that app's own origin.
 */
export function ProviderSettingsOnRequest(props: {
  find: (pluginId: string) => AppRecord | undefined;
  /** Answers for the whole page; other answerers on the page stand back while it is mounted. */
  pageWide?: boolean;
}) {
  const host = pageMiniApps();
  const wide = props.pageWide === true;
  if (wide) {
    pageWide++;
    onCleanup(() => pageWide--);
  }
  const [settingsFor, setSettingsFor] = createSignal<AppRecord | undefined>();
  const onMessage = (event: MessageEvent) => {
    if (!wide && pageWide > 0) return;
    const data = event.data as { type?: unknown; pluginId?: unknown } | null;
    if (!data || data.type !== OPEN_PROVIDER_SETTINGS || typeof data.pluginId !== "string") return;
    const app = props.find(data.pluginId);
    if (!app) return;
    if (!mayOpenProviderSettings(event, host.registry.get(data.pluginId)?.targetOrigin, window.location.origin)) return;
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
