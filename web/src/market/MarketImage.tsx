import { type JSX, createEffect, createSignal, on, onCleanup } from "solid-js";
import { useImageLoader } from "./imageLoader";

// An image that may live behind the daemon. Each change of the source starts a new run that ends
// the previous one (its fetch aborted, its object URL revoked), so a late answer for an old source
// is never shown. The image stays invisible, but laid out, until it has decoded with a width.

export type MarketImageState = "empty" | "loading" | "loaded" | "failed";

export interface MarketImageProps {
  src?: string | null;
  alt?: string;
  class?: string;
  loading?: "eager" | "lazy";
  style?: JSX.CSSProperties;
  onStateChange?: (state: MarketImageState) => void;
  onError?: () => void;
}

export function MarketImage(props: MarketImageProps) {
  const images = useImageLoader();
  const [state, setState] = createSignal<MarketImageState>("empty");
  const [shown, setShown] = createSignal<string>();
  let img: HTMLImageElement | undefined;
  let generation = 0;
  let controller: AbortController | undefined;
  let objectUrl: string | undefined;

  function report(next: MarketImageState): void {
    setState(next);
    props.onStateChange?.(next);
  }

  function endRun(): void {
    controller?.abort();
    controller = undefined;
    if (objectUrl) URL.revokeObjectURL(objectUrl);
    objectUrl = undefined;
  }

  function fail(run: number): void {
    if (run !== generation) return;
    setShown(undefined);
    endRun();
    report("failed");
    props.onError?.();
  }

  /** Whether the element still shows what run `run` put there. */
  function current(run: number, src: string | null | undefined, url: string | undefined): boolean {
    if (run !== generation || src !== props.src || !img || !url) return false;
    return img.getAttribute("src") === url && img.currentSrc === new URL(url, document.baseURI).href;
  }

  createEffect(
    on(
      () => props.src,
      (src) => {
        endRun();
        const run = ++generation;
        setShown(undefined);
        if (!src) {
          report("empty");
          return;
        }
        report("loading");
        const from = images.daemonUrlFor(src);
        if (!from) {
          setShown(src);
          return;
        }
        const own = new AbortController();
        controller = own;
        images.fetchImage(from, own.signal).then(
          (blob) => {
            if (run !== generation) return;
            objectUrl = URL.createObjectURL(blob);
            setShown(objectUrl);
          },
          () => {
            if (!own.signal.aborted) fail(run);
          },
        );
      },
    ),
  );

  onCleanup(() => {
    generation += 1;
    endRun();
  });

  function onLoad(): void {
    const run = generation;
    const src = props.src;
    const url = shown();
    if (!current(run, src, url) || !img) return;
    const element = img;
    element.decode().then(
      () => {
        if (!current(run, src, url)) return;
        if (element.naturalWidth > 0) report("loaded");
        else fail(run);
      },
      () => {
        if (current(run, src, url)) fail(run);
      },
    );
  }

  function onImageError(): void {
    if (shown() !== undefined) fail(generation);
  }

  return (
    <img
      ref={img}
      src={shown()}
      alt={props.alt ?? ""}
      class={props.class}
      loading={props.loading}
      draggable={false}
      data-market-image-state={state()}
      style={{ ...props.style, visibility: state() === "loaded" ? "visible" : "hidden" }}
      onLoad={onLoad}
      onError={onImageError}
    />
  );
}
