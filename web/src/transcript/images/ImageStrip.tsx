import { For, Show, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { SessionStore } from "../../sessions/sessionStore";
import type { AttachmentRecord } from "../../sessions/types";
import { useTranscript } from "../transcriptStore";
import { ImageViewer } from "./ImageViewer";
import { canReveal } from "./reveal";

import { IMAGES_PER_STEP } from "./imageSteps";

/** One session image through its asset URL (or the URL it came with), with retry on failure. */
export function SessionImage(props: { image: AttachmentRecord; onOpen?: (src: string) => void }) {
  const transcript = useTranscript();
  // The services the image was shown with: revealing it later needs the very same ones.
  const shownWith = transcript.origins();
  const [menu, setMenu] = createSignal(false);
  const openMenu = (event: Event) => {
    if (!canReveal(props.image)) return;
    event.preventDefault();
    setMenu(true);
  };
  const state = () =>
    props.image.assetId
      ? transcript.assetUrl(props.image.assetId)()
      : ({ status: "ready", url: props.image.url } as const);
  return (
    <Show
      when={state().status === "ready" && (state() as { url: string }).url}
      fallback={
        <Show when={state().status === "failed"} fallback={<span class="vask-image vask-image-loading" />}>
          <button
            type="button"
            class="vask-image vask-image-failed"
            onClick={() => transcript.retryAsset(props.image.assetId)}
          >
            {t("common.retry")}
          </button>
        </Show>
      }
    >
      {(src) => (
        <span class="vask-image-frame">
          <img
            class="vask-image"
            src={src()}
            alt={props.image.name}
            tabIndex={0}
            title={t("session.tool.clickToEnlarge")}
            data-asset-id={props.image.assetId}
            onClick={() => props.onOpen?.(src())}
            onContextMenu={openMenu}
            onKeyDown={(event) => {
              if (event.key === "ContextMenu" || (event.shiftKey && event.key === "F10")) openMenu(event);
              else if (event.key === "Escape") setMenu(false);
            }}
          />
          <Show when={menu()}>
            <span class="vask-image-menu" role="menu" onMouseLeave={() => setMenu(false)}>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(false);
                  void transcript.revealAttachment(props.image, shownWith);
                }}
              >
                打开所在文件夹
              </button>
            </span>
          </Show>
        </span>
      )}
    </Show>
  );
}

/** Images shown 24 at a time, each "more" adding 24; a click opens the viewer. */
export function ImageStrip(props: { images: readonly AttachmentRecord[]; store: SessionStore; countKey?: string }) {
  const transcript = useTranscript();
  const [viewing, setViewing] = createSignal<string | null>(null);
  const shown = () => (props.countKey ? transcript.shownImages(props.countKey) : IMAGES_PER_STEP);
  return (
    <div class="vask-images">
      <For each={props.images.slice(0, shown())}>{(image) => <SessionImage image={image} onOpen={setViewing} />}</For>
      <Show when={props.countKey && props.images.length > shown()}>
        <button type="button" class="vask-images-more" onClick={() => transcript.showMoreImages(props.countKey!)}>
          +{Math.min(IMAGES_PER_STEP, props.images.length - shown())}
        </button>
      </Show>
      <Show when={viewing()}>{(src) => <ImageViewer src={src()} onClose={() => setViewing(null)} />}</Show>
    </div>
  );
}
