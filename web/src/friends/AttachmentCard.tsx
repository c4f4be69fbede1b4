import { Show, createSignal } from "solid-js";
import { friendText } from "./friendTexts";
import { MAX_PREVIEW_BYTES, attachmentErrorKey, formatSize, transferStateKey } from "./attachments";
import { FriendServiceError } from "../services/friends/serviceError";
import { type AttachmentRef, useFriendFiles } from "./friendFiles";
import { FilePreview } from "./FilePreview";
import "./friendFiles.css";

// One attachment of a listed message: its state in words, the transfer actions its direction and
// state allow, and, once the file is on this machine, locate, preview and save. One action runs
// at a time; its failure is shown on the card and never reaches the message list.

const DOWNLOADABLE_KINDS = new Set(["person.text", "agent.receipt", "owner.receipt"]);
const DOWNLOAD_STATES = new Set(["cleared", "waiting", "failed", "cancelled"]);
const STOP_DOWNLOAD_STATES = new Set(["queued", "receiving"]);
const RETRY_STATES = new Set(["paused", "failed", "cancelled"]);
const STOP_SEND_STATES = new Set(["available", "sending", "queued", "paused"]);
const PROGRESS_STATES = new Set(["sending", "receiving", "uploading"]);

export interface AttachmentCardProps {
  file: AttachmentRef;
  messageKind: string;
  transfer?: { state?: string; receivedBytes?: number; error?: string };
  /** Reloads the conversation after a transfer action. */
  onChanged(): void;
}

export function AttachmentCard(props: AttachmentCardProps) {
  const files = useFriendFiles();
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal("");
  const [preview, setPreview] = createSignal<{ url: string; kind: string } | null>(null);

  const state = () => props.transfer?.state ?? "waiting";
  const incoming = () => props.file.direction === "in";
  const downloadable = () => incoming() && DOWNLOADABLE_KINDS.has(props.messageKind);
  const local = () => state() === "ready" || !incoming();
  const media = () => props.file.attachment.kind === "image" || props.file.attachment.kind === "video";

  const label = () => {
    if (files.savedPath(props.file)) return friendText("friendFiles.saved");
    if (incoming() && state() === "ready") return friendText("friendFiles.downloaded");
    if (downloadable() && state() === "waiting") return friendText("friendFiles.available");
    if (state() === "failed" && props.transfer?.error)
      return friendText(attachmentErrorKey(new FriendServiceError(props.transfer.error)));
    return friendText(transferStateKey(props.transfer?.state));
  };

  async function run(action: () => Promise<unknown>, refresh = false) {
    if (busy()) return;
    setBusy(true);
    setError("");
    try {
      await action();
      if (refresh) props.onChanged();
    } catch (failure) {
      setError(friendText(attachmentErrorKey(failure)));
    } finally {
      setBusy(false);
    }
  }

  const openPreview = () =>
    run(async () => {
      const blob = await files.content(props.file);
      setPreview({ url: URL.createObjectURL(blob), kind: props.file.attachment.kind });
    });
  const closePreview = () => {
    const open = preview();
    if (open) URL.revokeObjectURL(open.url);
    setPreview(null);
  };

  return (
    <div class="friend-attachment" data-state={state()}>
      <div class="friend-attachment-head">
        <span class="friend-attachment-name">{props.file.attachment.name}</span>
        <span class="friend-attachment-size">{formatSize(props.file.attachment.size)}</span>
      </div>
      <div class="friend-attachment-state">{label()}</div>
      <Show when={PROGRESS_STATES.has(state())}>
        <progress value={props.transfer?.receivedBytes ?? 0} max={props.file.attachment.size} />
      </Show>
      <div class="friend-attachment-actions">
        <Show when={downloadable() && DOWNLOAD_STATES.has(state())}>
          <button type="button" disabled={busy()} onClick={() => run(() => files.download(props.file), true)}>
            {friendText("friendFiles.download")}
          </button>
        </Show>
        <Show when={downloadable() && STOP_DOWNLOAD_STATES.has(state())}>
          <button type="button" disabled={busy()} onClick={() => run(() => files.cancelDownload(props.file), true)}>
            {friendText("friendFiles.cancel")}
          </button>
        </Show>
        <Show when={!incoming() && RETRY_STATES.has(state())}>
          <button type="button" disabled={busy()} onClick={() => run(() => files.retry(props.file), true)}>
            {friendText("friendFiles.retry")}
          </button>
        </Show>
        <Show when={!incoming() && STOP_SEND_STATES.has(state())}>
          <button type="button" disabled={busy()} onClick={() => run(() => files.cancel(props.file), true)}>
            {friendText("friendFiles.cancel")}
          </button>
        </Show>
        <Show when={local()}>
          <Show when={files.canLocate()}>
            <button type="button" disabled={busy()} onClick={() => run(() => files.locate(props.file))}>
              {friendText("friendFiles.locate")}
            </button>
          </Show>
          <Show when={media() && props.file.attachment.size <= MAX_PREVIEW_BYTES}>
            <button type="button" disabled={busy()} onClick={openPreview}>
              {friendText("friendFiles.preview")}
            </button>
          </Show>
          <button type="button" disabled={busy()} onClick={() => run(() => files.save(props.file))}>
            {friendText("friendFiles.save")}
          </button>
        </Show>
      </div>
      <Show when={error()}>
        <div class="friend-attachment-error" role="alert">
          {error()}
        </div>
      </Show>
      <Show when={preview()}>
        {(open) => (
          <FilePreview
            url={open().url}
            kind={open().kind}
            name={props.file.attachment.name}
            onClose={closePreview}
            onFailed={() => {
              closePreview();
              setError(friendText("friendFiles.failedHint"));
            }}
          />
        )}
      </Show>
    </div>
  );
}
