import { createSignal } from "solid-js";
import { t } from "../i18n";
import { MAX_PROMPT_ATTACHMENTS, type PromptAttachment } from "../services/agent/attachments";
import { createAttachmentIntake } from "../services/agent/intake";

// A composer's attachments: the files it holds, the ones still being read or uploaded, and the
// messages for what went wrong. Finished files land only in the scope they were added in.

export interface ComposerAttachmentsDeps {
  /** Draft scope and engine address together: a change drops whatever is still in progress. */
  scope(): string;
  upload(file: File, signal: AbortSignal): Promise<PromptAttachment>;
  readImage?(file: File, signal: AbortSignal): Promise<string>;
  toast(text: string, level: "warning" | "error"): void;
  /** Called after the list changed by adding (to save the draft). */
  changed?(): void;
}

/** The toast for one failure of the intake. */
export function attachmentErrorToast(error: unknown, file?: File): { text: string; level: "warning" | "error" } {
  const code = error instanceof Error ? error.message : String(error);
  const named = (text: string) => (file ? `${text}：${file.name}` : text);
  if (code === "attachment.full") return { text: named(t("home.attachFull")), level: "warning" };
  if (code === "attachment.too_large") return { text: named(t("home.attachFileTooLarge")), level: "warning" };
  return { text: named(t("home.attachFailed")), level: "error" };
}

export function createComposerAttachments(deps: ComposerAttachmentsDeps) {
  const [attachments, setAttachments] = createSignal<PromptAttachment[]>([]);
  const [inProgress, setInProgress] = createSignal(0);
  const intake = createAttachmentIntake({
    scope: deps.scope,
    count: () => attachments().length,
    append(attachment) {
      setAttachments((list) => [...list, attachment]);
      deps.changed?.();
    },
    pending: setInProgress,
    error(error, file) {
      if (error instanceof Error && error.message === "attachment.cancelled") return;
      const { text, level } = attachmentErrorToast(error, file);
      deps.toast(text, level);
    },
    upload: deps.upload,
    readImage: deps.readImage,
  });

  return {
    attachments,
    inProgress,
    add: (files: Iterable<File> | ArrayLike<File>) => intake.add(files),
    /** A sketch joins only while there is room beside the files in progress. */
    addSketch(attachment: PromptAttachment, fullText: string): boolean {
      if (attachments().length + inProgress() >= MAX_PROMPT_ATTACHMENTS) {
        deps.toast(fullText, "warning");
        return false;
      }
      setAttachments((list) => [...list, attachment]);
      deps.changed?.();
      return true;
    },
    remove(index: number) {
      setAttachments((list) => list.filter((_, i) => i !== index));
    },
    /** Replaces the list (a loaded draft, a restored prompt) and drops what was in progress. */
    reset(list: PromptAttachment[]) {
      intake.cancel();
      setAttachments(list.slice(0, MAX_PROMPT_ATTACHMENTS));
    },
    cancel: () => intake.cancel(),
    dispose: () => intake.dispose(),
  };
}
