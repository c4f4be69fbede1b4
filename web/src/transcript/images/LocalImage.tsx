import { Show, createContext, createResource, getOwner, onCleanup, onMount, useContext } from "solid-js";
import { render } from "solid-js/web";
import type { SessionStore } from "../../sessions/sessionStore";
import { useTranscript } from "../transcriptStore";
import { SessionImage } from "./ImageStrip";

// The message a rendered text belongs to, so that local image links in it resolve to the session's
// images.
export const MessageContext = createContext<{ store: SessionStore; messageId: string }>();

/** A local image link of a reply, shown as the session image it names once found. */
export function LocalImage(props: { src: string; alt?: string }) {
  const message = useContext(MessageContext);
  const transcript = useTranscript();
  const [image] = createResource(
    () => message && props.src,
    (src) => transcript.resolveLocalImage(message!.store, message!.messageId, src).catch(() => null),
  );
  return (
    <Show
      when={image()}
      fallback={
        <span
          class="vask-local-image"
          data-local-image={props.src}
          data-state={image.loading ? "loading" : "missing"}
        />
      }
    >
      {(found) => (
        <span class="vask-local-image" data-local-image={props.src} data-state="found">
          <SessionImage image={found()} />
        </span>
      )}
    </Show>
  );
}

/**
 * Puts a LocalImage into each local image placeholder the markdown renderer draws inside `root`
 * (a span with the link's source), also into those of blocks redrawn later.
 */
export function LocalImageSlots(props: { root: () => HTMLElement | undefined }) {
  const owner = getOwner();
  onMount(() => {
    const root = props.root();
    if (!root) return;
    const mounted = new Map<HTMLElement, () => void>();
    const scan = () => {
      for (const [slot, dispose] of mounted)
        if (!slot.isConnected) {
          dispose();
          mounted.delete(slot);
        }
      for (const slot of root.querySelectorAll<HTMLElement>(".tond-local-image[data-tond-image]")) {
        if (mounted.has(slot)) continue;
        const src = slot.dataset.tondImage!;
        slot.textContent = "";
        mounted.set(
          slot,
          render(() => <LocalImage src={src} alt={slot.title} />, slot, undefined, { owner }),
        );
      }
    };
    const observer = new MutationObserver(scan);
    observer.observe(root, { childList: true, subtree: true });
    scan();
    onCleanup(() => {
      observer.disconnect();
      for (const dispose of mounted.values()) dispose();
    });
  });
  return null;
}
