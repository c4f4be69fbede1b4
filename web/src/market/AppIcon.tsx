import AppWindow from "lucide-solid/icons/app-window";
import { Show, createEffect, createSignal, on } from "solid-js";
import type { InstalledPlugin } from "../services/daemon/extTypes";
import { MarketImage } from "./MarketImage";
import { useImageLoader } from "./imageLoader";

// An app's icon wherever apps are listed: an installed app's own icon, else the marketplace's, and
// a generic glyph when there is none or it does not load.

export const APP_ICON_PX = 40;

export interface AppIconProps {
  plugin?: InstalledPlugin | null;
  iconUrl?: string | null;
  installed?: boolean;
  /** Edge length in CSS pixels; 40 by default. */
  size?: number;
}

export function AppIcon(props: AppIconProps) {
  const images = useImageLoader();
  const [failed, setFailed] = createSignal(false);
  const source = () => (props.plugin ? images.appIconUrl(props.plugin.manifest.id) : (props.iconUrl ?? undefined));
  createEffect(on(source, () => setFailed(false), { defer: true }));
  const px = () => props.size ?? APP_ICON_PX;
  const size = () => `${px()}px`;

  return (
    <span
      class="vask-blank-app-icon"
      aria-hidden="true"
      style={{
        display: "inline-flex",
        width: size(),
        height: size(),
        opacity: props.installed === false ? 0.6 : 1,
      }}
    >
      <Show when={source() && !failed()} fallback={<AppWindow size={px()} />}>
        <MarketImage
          src={source()}
          class="vask-plugin-icon-img"
          style={{ width: size(), height: size() }}
          onError={() => setFailed(true)}
        />
      </Show>
    </span>
  );
}
