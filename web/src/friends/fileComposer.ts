import { type Accessor, createSignal } from "solid-js";
import { friendText } from "./friendTexts";
import {
  attachmentErrorKey,
  fileKind,
  limitInGiB,
  MAX_FILES_PER_MESSAGE,
  MEDIA_EXTENSIONS,
  MEDIA_TYPES,
} from "./attachments";
import type { UploadPhase, UploadResult } from "./uploadFile";

// The files chosen for the next message of each conversation. A file chosen in the shell's own
// dialog goes to the daemon by path; one dropped, pasted or picked in the browser is hashed and
// uploaded here, one after another in the order added, each with its own abort handle.

export interface ChosenFile {
  key: string;
  name: string;
  kind: string;
  mime: string;
  size: number;
  state: "hashing" | "uploading" | "ready" | "failed";
  progress: number;
  path?: string;
  uploadId?: string;
  error?: string;
}

export interface FileInspection {
  name: string;
  kind: string;
  mime: string;
  size: number;
}

export interface FileComposerDeps {
  /** The conversation the composer works on. */
  conversation: Accessor<string | null>;
  /** Whether attachments may be sent here, and the text shown when not (from the workspace). */
  allowed: Accessor<boolean>;
  reason: Accessor<string>;
  maxBytes: Accessor<number>;
  /** The shell's file dialog; absent outside the shell. Answers a path, or null when cancelled. */
  pickNative?: (options: {
    title: string;
    filters?: { name: string; extensions: string[] }[];
  }) => Promise<string | null>;
  /** Opens the browser's file input, accepting these types ("" for any). */
  openBrowserPicker(accept: string): void;
  inspect(path: string): Promise<FileInspection>;
  upload(
    file: File,
    options: { signal: AbortSignal; onProgress(phase: UploadPhase, fraction: number): void },
  ): Promise<UploadResult>;
  owner: { revision(): number; onChange(listener: () => void): () => void };
  newKey?: () => string;
}

export interface FileComposer {
  chosen: Accessor<ChosenFile[]>;
  error: Accessor<string>;
  ready: Accessor<boolean>;
  allowed: Accessor<boolean>;
  reason: Accessor<string>;
  pick(mediaOnly?: boolean): Promise<void>;
  add(files: readonly File[]): void;
  remove(key: string): void;
  /** The workspace closes: work stops, and files still being prepared are marked failed. */
  close(): void;
  dispose(): void;
}

export function createFileComposer(deps: FileComposerDeps): FileComposer {
  const [byConversation, setByConversation] = createSignal<Record<string, ChosenFile[]>>({});
  const [error, setError] = createSignal("");
  const aborts = new Map<string, AbortController>();
  let uploads: Promise<unknown> = Promise.resolve();
  const newKey = deps.newKey ?? (() => crypto.randomUUID());

  const listOf = (conversation: string | null) => (conversation === null ? [] : (byConversation()[conversation] ?? []));
  const chosen = () => listOf(deps.conversation());
  const change = (conversation: string, edit: (files: ChosenFile[]) => ChosenFile[]) =>
    setByConversation((all) => ({ ...all, [conversation]: edit(all[conversation] ?? []) }));
  const patch = (conversation: string, key: string, fields: Partial<ChosenFile>) =>
    change(conversation, (files) => files.map((file) => (file.key === key ? { ...file, ...fields } : file)));
  const tooLarge = () => friendText("friendFiles.tooLarge", { limit: limitInGiB(deps.maxBytes()) });

  /** Refuses with the workspace's reason, or with "tooMany" when `adding` more would pass 8. */
  function refused(adding: number): boolean {
    if (!deps.allowed()) setError(deps.reason());
    else if (chosen().length + adding > MAX_FILES_PER_MESSAGE) setError(friendText("friendFiles.tooMany"));
    else return false;
    return true;
  }

  async function pick(mediaOnly = false): Promise<void> {
    const conversation = deps.conversation();
    if (conversation === null || refused(1)) return;
    setError("");
    if (!deps.pickNative) {
      deps.openBrowserPicker(mediaOnly ? MEDIA_TYPES.join(",") : "");
      return;
    }
    const revision = deps.owner.revision();
    try {
      const path = await deps.pickNative({
        title: friendText("friendFiles.choose"),
        ...(mediaOnly ? { filters: [{ name: "Images / Video", extensions: MEDIA_EXTENSIONS }] } : {}),
      });
      if (!path) return;
      const inspection = await deps.inspect(path);
      if (deps.owner.revision() !== revision) return;
      if (listOf(conversation).length >= MAX_FILES_PER_MESSAGE) return void setError(friendText("friendFiles.tooMany"));
      if (inspection.size > deps.maxBytes()) return void setError(tooLarge());
      const { name, kind, mime, size } = inspection;
      change(conversation, (files) => [
        ...files,
        { key: newKey(), name, kind, mime, size, path, state: "ready", progress: 1 },
      ]);
    } catch (failure) {
      if (deps.owner.revision() === revision) setError(friendText(attachmentErrorKey(failure)));
    }
  }

  function add(files: readonly File[]): void {
    const conversation = deps.conversation();
    if (conversation === null || files.length === 0 || refused(files.length)) return;
    if (files.some((file) => file.size > deps.maxBytes())) return void setError(tooLarge());
    setError("");
    const revision = deps.owner.revision();
    const entries = files.map((file) => ({ file, key: newKey(), abort: new AbortController() }));
    change(conversation, (list) => [
      ...list,
      ...entries.map(({ file, key }) => ({
        key,
        name: file.name,
        ...fileKind(file.name),
        size: file.size,
        state: "hashing" as const,
        progress: 0,
      })),
    ]);
    for (const { file, key, abort } of entries) {
      aborts.set(key, abort);
      const live = () => !abort.signal.aborted && deps.owner.revision() === revision;
      uploads = uploads.then(async () => {
        if (!live()) return;
        try {
          const result = await deps.upload(file, {
            signal: abort.signal,
            onProgress: (phase, progress) => live() && patch(conversation, key, { state: phase, progress }),
          });
          if (live()) patch(conversation, key, { ...result, state: "ready", progress: 1 });
        } catch (failure) {
          if (live()) patch(conversation, key, { state: "failed", error: friendText(attachmentErrorKey(failure)) });
        } finally {
          aborts.delete(key);
        }
      });
    }
  }

  function remove(key: string): void {
    aborts.get(key)?.abort();
    aborts.delete(key);
    const conversation = deps.conversation();
    if (conversation !== null) change(conversation, (files) => files.filter((file) => file.key !== key));
  }

  const abortAll = () => {
    for (const abort of aborts.values()) abort.abort();
    aborts.clear();
  };

  const stopOwnerWatch = deps.owner.onChange(() => {
    abortAll();
    setError("");
  });

  return {
    chosen,
    error,
    ready: () => chosen().every((file) => file.state === "ready"),
    allowed: deps.allowed,
    reason: deps.reason,
    pick,
    add,
    remove,
    close() {
      abortAll();
      const hint = friendText("friendFiles.failedHint");
      setByConversation((all) =>
        Object.fromEntries(
          Object.entries(all).map(([conversation, files]) => [
            conversation,
            files.map((file) =>
              file.state === "hashing" || file.state === "uploading"
                ? { ...file, state: "failed" as const, error: hint }
                : file,
            ),
          ]),
        ),
      );
    },
    dispose() {
      stopOwnerWatch();
      abortAll();
    },
  };
}
