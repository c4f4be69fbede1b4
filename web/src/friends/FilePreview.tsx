import { onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { friendText } from "./friendTexts";

// An attachment shown over the page; closing returns focus to where it was.

export function FilePreview(props: { url: string; kind: string; name: string; onClose(): void; onFailed(): void }) {
  const before = document.activeElement as HTMLElement | null;
  let close!: HTMLButtonElement;
  onMount(() => {
    close.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      props.onClose();
    };
    document.addEventListener("keydown", onKey);
    onCleanup(() => {
      document.removeEventListener("keydown", onKey);
      before?.focus?.();
    });
  });
  return (
    <Portal mount={document.body}>
      <div
        class="friend-preview-backdrop"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) props.onClose();
        }}
      >
        <div class="friend-preview" role="dialog" aria-modal="true" aria-label={props.name}>
          <button ref={close} type="button" class="friend-preview-close" onClick={() => props.onClose()}>
            {friendText("common.close")}
          </button>
          {props.kind === "video" ? (
            <video src={props.url} controls autoplay />
          ) : (
            <img src={props.url} alt={props.name} onError={() => props.onFailed()} />
          )}
        </div>
      </div>
    </Portal>
  );
}
