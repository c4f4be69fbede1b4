import { type JSX, Show, createResource } from "solid-js";
import { type QrOptions, qrImageUrl } from "./qrImage";

/** A QR code of `text`, or `fallback` when it cannot be drawn. */
export function QrImage(props: QrOptions & { text: string; alt: string; class?: string; fallback: JSX.Element }) {
  const [image] = createResource(
    () => props.text,
    (text) => qrImageUrl(text, { width: props.width, dark: props.dark, light: props.light }).catch(() => null),
  );
  return (
    <Show
      when={!image.loading}
      fallback={<div class={props.class} style={{ width: `${props.width}px`, height: `${props.width}px` }} />}
    >
      <Show when={image()} fallback={props.fallback}>
        {(src) => <img class={props.class} src={src()} width={props.width} height={props.width} alt={props.alt} />}
      </Show>
    </Show>
  );
}
