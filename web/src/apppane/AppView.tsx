import { For, Show, createEffect, createSignal, on, onCleanup } from "solid-js";
import { AppFrameView } from "../miniapps/AppFrameView";
import { MobilePreview } from "../miniapps/MobilePreview";
import { ProviderSettingsOnRequest } from "../miniapps/ProviderSettingsOnRequest";
import { type AppRecord, appIdOf } from "../miniapps/appRecord";
import { useExtensionEvents } from "../services/daemon/extensionEvents";
import { isShownApp } from "./appPaneStore";
import "./appView.css";

// One or more apps inside a pane or a pop-out window: the selected one's frame laid over its
// panel, the others parked. The daemon hears which app is in front, for its own intents.

export interface AppViewProps {
  apps: AppRecord[];
  isMobileActive: (id: string) => boolean;
  loadSource: (id: string) => void;
  reportActiveTab: (id: string) => void;
  /** Whether this view holds the window's focus scope; only "owned" views exist so far. */
  focusScope?: "owned";
}

export function AppView(props: AppViewProps) {
  const shown = () => props.apps.filter(isShownApp);
  const [chosen, setChosen] = createSignal<string | undefined>();
  const selected = () => {
    const ids = shown().map(appIdOf);
    const want = chosen();
    return want && ids.includes(want) ? want : ids[0];
  };

  createEffect(
    on(selected, (id) => {
      if (id) props.reportActiveTab(id);
    }),
  );
  createEffect(() => {
    for (const app of shown()) props.loadSource(appIdOf(app));
  });

  const select = (id: unknown) => {
    if (typeof id === "string" && shown().some((app) => appIdOf(app) === id)) setChosen(id);
  };
  onCleanup(
    useExtensionEvents().subscribe((event) => {
      if (event.type === "ext.ui.focus") select(event.pluginId);
    }),
  );
  const onFocus = (e: Event) => select((e as CustomEvent<{ pluginId?: unknown } | null>).detail?.pluginId);
  window.addEventListener("vask:ext.focus", onFocus);
  onCleanup(() => window.removeEventListener("vask:ext.focus", onFocus));

  return (
    <>
      <ProviderSettingsOnRequest find={(id) => props.apps.find((app) => appIdOf(app) === id)} />
      <Show when={shown().length > 0}>
        <div class="vask-ext-window-grid">
          <div class="vask-ext-window-stage">
            <For each={shown()}>
              {(app) => {
                const id = appIdOf(app);
                const active = () => selected() === id;
                return (
                  <div
                    role="tabpanel"
                    class="vask-ext-window-panel"
                    classList={{ active: active() }}
                    aria-hidden={active() ? undefined : "true"}
                    data-plugin-id={id}
                  >
                    <Show when={props.isMobileActive(id)} fallback={<AppFrameView app={app} active={active()} />}>
                      <MobilePreview app={app} />
                    </Show>
                  </div>
                );
              }}
            </For>
          </div>
        </div>
      </Show>
    </>
  );
}
