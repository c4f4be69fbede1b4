import { Show, createContext, createResource, useContext } from "solid-js";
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
