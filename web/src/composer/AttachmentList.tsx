import { For, Show } from "solid-js";
import { t } from "../i18n";
import { type PromptAttachment, isImageMime } from "../services/agent/attachments";

/** The attachments of the prompt being written, and how many files are still on their way. */
export function AttachmentList(props: {
  attachments: PromptAttachment[];
  inProgress: number;
  imagesSeen: boolean;
  onRemove(index: number): void;
}) {
  return (
    <Show when={props.attachments.length > 0 || props.inProgress > 0}>
      <div class="vask-composer-attachments">
        <For each={props.attachments}>
          {(attachment, index) => (
            <div
              class="vask-composer-attachment"
              data-kind={attachment.stagingRef ? "uploaded" : "embedded"}
              classList={{ "vask-composer-attachment--unseen": !props.imagesSeen && isImageMime(attachment.mime) }}
              title={attachment.name}
            >
              <Show
                when={isImageMime(attachment.mime) && attachment.url}
                fallback={<span class="vask-composer-attachment-name">{attachment.name || attachment.mime}</span>}
              >
                <img src={attachment.url} alt={attachment.name} />
              </Show>
              <Show when={!props.imagesSeen && isImageMime(attachment.mime)}>
                <span class="vask-composer-attachment-warning" aria-hidden="true">
                  ⚠
                </span>
              </Show>
              <button
                type="button"
                class="vask-composer-attachment-remove"
                aria-label={t("home.attachRemove")}
                title={t("home.attachRemove")}
                onClick={() => props.onRemove(index())}
              >
                ×
              </button>
            </div>
          )}
        </For>
        <Show when={props.inProgress > 0}>
          <span class="vask-composer-progress" role="status" title={t("home.attachUploading")}>
            {props.inProgress}
          </span>
        </Show>
      </div>
    </Show>
  );
}
