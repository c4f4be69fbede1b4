// Test-only page: the interface's marketplace image and app icon, built from web/src, showing
// whatever the browser test asks for. Never part of the shipped interface.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { AppIcon, type AppIconProps } from "../../../../web/src/market/AppIcon";
import { MarketImage } from "../../../../web/src/market/MarketImage";
import { ImageLoaderProvider } from "../../../../web/src/market/imageLoader";
import { createDaemonImageLoader } from "../../../../web/src/services/daemon/daemonImage";

declare global {
  interface Window {
    __marketHarness: { image(src: string | undefined): void; icon(props: AppIconProps): void };
  }
}

const [src, setSrc] = createSignal<string>();
const [icon, setIcon] = createSignal<AppIconProps>({});

render(
  () => (
    <ImageLoaderProvider value={createDaemonImageLoader()}>
      <div id="image">
        <MarketImage src={src()} />
      </div>
      <div id="icon">
        <AppIcon plugin={icon().plugin} iconUrl={icon().iconUrl} installed={icon().installed} />
      </div>
    </ImageLoaderProvider>
  ),
  document.body,
);

window.__marketHarness = { image: setSrc, icon: setIcon };
