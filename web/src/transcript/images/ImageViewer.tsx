import { onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";

/** A full-window view of one image; Escape or a click closes it. */
export function ImageViewer(props: { src: string; onClose: () => void }) {
  onMount(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && props.onClose();
    window.addEventListener("keydown", onKey);
    onCleanup(() => window.removeEventListener("keydown", onKey));
  });
  return (
    <Portal>
      <div class="vask-image-viewer" role="dialog" onClick={() => props.onClose()}>
        <img src={props.src} alt="" />
      </div>
    </Portal>
  );
}
