import { For, Show, onCleanup, onMount } from "solid-js";
import { friendText } from "./friendTexts";
import { formatSize } from "./attachments";
import { useFileComposer } from "./friendFiles";
import "./friendFiles.css";

// The composer's file row: the two pick buttons, the chosen files with their preparation, and the
// hidden input the browser picks through when there is no shell dialog.

export function FileComposerBar(props: { bindInput?: (input: HTMLInputElement) => void }) {
  const composer = useFileComposer();
  let input!: HTMLInputElement;
  onMount(() => props.bindInput?.(input));
  return (
    <div class="friend-composer-files">
      <button
        type="button"
        disabled={!composer.allowed()}
        title={composer.allowed() ? undefined : composer.reason()}
        onClick={() => void composer.pick(false)}
      >
        {friendText("friendFiles.file")}
      </button>
      <button
        type="button"
        disabled={!composer.allowed()}
        title={composer.allowed() ? undefined : composer.reason()}
        onClick={() => void composer.pick(true)}
      >
        {friendText("friendFiles.media")}
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        onChange={(event) => {
          composer.add([...(event.currentTarget.files ?? [])]);
          event.currentTarget.value = "";
        }}
      />
      <ul>
        <For each={composer.chosen()}>
          {(file) => (
            <li data-state={file.state}>
              <span>{file.name}</span> <span>{formatSize(file.size)}</span>{" "}
              <span>
                {file.state === "failed"
                  ? (file.error ?? friendText("friendFiles.failed"))
                  : friendText(`friendFiles.${file.state}`)}
              </span>
              <Show when={file.state === "hashing" || file.state === "uploading"}>
                <progress value={file.progress} max={1} />
              </Show>
              <button type="button" aria-label={friendText("common.delete")} onClick={() => composer.remove(file.key)}>
                ×
              </button>
            </li>
          )}
        </For>
      </ul>
      <Show when={composer.error()}>
        <div class="friend-attachment-error" role="alert">
          {composer.error()}
        </div>
      </Show>
    </div>
  );
}

/** Opens the hidden input with the given accepted types: what the composer store calls without a shell dialog. */
export function openFileInput(input: HTMLInputElement | undefined, accept: string): void {
  if (!input) return;
  input.accept = accept;
  input.click();
}

/**
 * Takes files dropped on an element (the conversation pane) or pasted into it (the composer); a
 * drop or paste without files, plain text say, is left to the element.
 */
export function useFileDrop(target: () => HTMLElement | undefined): void {
  const composer = useFileComposer();
  onMount(() => {
    const element = target();
    if (!element) return;
    const take = (event: Event, files: FileList | undefined) => {
      if (!files || files.length === 0) return;
      event.preventDefault();
      composer.add([...files]);
    };
    const over = (event: DragEvent) => {
      if (event.dataTransfer?.types.includes("Files")) event.preventDefault();
    };
    const drop = (event: DragEvent) => take(event, event.dataTransfer?.files);
    const paste = (event: ClipboardEvent) => take(event, event.clipboardData?.files);
    element.addEventListener("dragover", over);
    element.addEventListener("drop", drop);
    element.addEventListener("paste", paste);
    onCleanup(() => {
      element.removeEventListener("dragover", over);
      element.removeEventListener("drop", drop);
      element.removeEventListener("paste", paste);
    });
  });
}
