import {
  type PromptAttachment,
  MAX_ATTACHMENT_BYTES,
  MAX_PROMPT_ATTACHMENTS,
  attachmentMime,
  isEmbeddableImage,
} from "./attachments";

export interface AttachmentIntakeCallbacks {
  /** The composer's current scope; a batch started in another scope is dropped. */
  scope(): unknown;
  /** Attachments the composer already holds. */
  count(): number;
  append(attachment: PromptAttachment): void;
  /** Files still being prepared. */
  pending(count: number): void;
  error(error: unknown, file?: File): void;
  upload(file: File, signal: AbortSignal): Promise<PromptAttachment>;
  readImage?(file: File, signal: AbortSignal): Promise<string>;
}

export interface AttachmentIntake {
  add(files: Iterable<File> | ArrayLike<File>): Promise<void>;
  cancel(): void;
  dispose(): void;
}

/** Reads a file as a data URL, failing with the attachment codes the composer maps to messages. */
export function readFileAsDataUrl(file: File, signal: AbortSignal): Promise<string> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new Error("attachment.cancelled"));
    const reader = new FileReader();
    const onAbort = () => {
      reader.abort();
      reject(new Error("attachment.cancelled"));
    };
    signal.addEventListener("abort", onAbort, { once: true });
    const settle = (fn: () => void) => {
      signal.removeEventListener("abort", onAbort);
      fn();
    };
    reader.onload = () =>
      settle(() => {
        const result = reader.result;
        if (typeof result === "string" && result.startsWith("data:")) resolve(result);
        else reject(new Error("attachment.read_failed"));
      });
    reader.onerror = () => settle(() => reject(new Error("attachment.read_failed")));
    reader.readAsDataURL(file);
  });
}

/**
 * The composer's queue of files being turned into attachments: strictly one file at a time, at most
 * six attachments in all, and nothing from a batch lands once the composer moved on (new scope,
 * cancel, or disposed).
 */
export function createAttachmentIntake(callbacks: AttachmentIntakeCallbacks): AttachmentIntake {
  const readImage = callbacks.readImage ?? readFileAsDataUrl;
  let generation = 0;
  let inFlight = 0;
  let chain: Promise<void> = Promise.resolve();
  const live = new Set<AbortController>();
  let disposed = false;

  async function prepare(file: File, signal: AbortSignal): Promise<PromptAttachment> {
    if (file.size > MAX_ATTACHMENT_BYTES) throw new Error("attachment.too_large");
    const mime = attachmentMime(file);
    if (isEmbeddableImage(mime, file.size)) {
      const url = await readImage(file, signal);
      return { mime, name: file.name, size: file.size, url };
    }
    return callbacks.upload(file, signal);
  }

  function add(files: Iterable<File> | ArrayLike<File>): Promise<void> {
    if (disposed) return Promise.resolve();
    const offered = Array.from(files);
    const room = Math.max(0, MAX_PROMPT_ATTACHMENTS - callbacks.count() - inFlight);
    const batch = offered.slice(0, room);
    if (offered.length > batch.length) callbacks.error(new Error("attachment.full"));
    if (batch.length === 0) return Promise.resolve();

    const scope = callbacks.scope();
    const batchGeneration = generation;
    const controller = new AbortController();
    live.add(controller);
    inFlight += batch.length;
    callbacks.pending(inFlight);

    const wanted = () =>
      !disposed && generation === batchGeneration && callbacks.scope() === scope && !controller.signal.aborted;

    const run = chain.then(async () => {
      for (const file of batch) {
        if (wanted()) {
          try {
            const attachment = await prepare(file, controller.signal);
            if (wanted() && callbacks.count() < MAX_PROMPT_ATTACHMENTS) callbacks.append(attachment);
          } catch (error) {
            if (wanted()) callbacks.error(error, file);
          }
        }
        if (generation === batchGeneration) {
          inFlight = Math.max(0, inFlight - 1);
          if (!disposed) callbacks.pending(inFlight);
        }
      }
    });
    const settled = run.finally(() => live.delete(controller));
    chain = settled.catch(() => undefined);
    return settled;
  }

  function cancel(): void {
    generation += 1;
    for (const controller of live) controller.abort();
    live.clear();
    chain = Promise.resolve();
    inFlight = 0;
    if (!disposed) callbacks.pending(0);
  }

  return {
    add,
    cancel,
    dispose() {
      disposed = true;
      cancel();
    },
  };
}
