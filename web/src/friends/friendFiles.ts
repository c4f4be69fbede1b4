import { createSignal } from "solid-js";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import { MAX_PREVIEW_BYTES } from "./attachments";
import { FriendServiceError } from "../services/friends/serviceError";
import type { FileComposer } from "./fileComposer";

// What the attachment cards and the local storage panel do: every request goes to the daemon's
// friend service, bound to the owner who asked, and a result that arrives for an earlier owner is
// dropped. Paths a file was saved to are remembered per owner, daemon and message, for "locate".

export type Direction = "in" | "out";

export interface AttachmentRef {
  request: string;
  attachment: { id: string; name: string; kind: string; size: number };
  direction: Direction;
}

export interface StorageItem {
  area: "received" | "selected";
  key: string;
  name: string;
  storedBytes: number;
  state: string;
  protected: boolean;
}

export interface StorageReport {
  attachmentBytes: number;
  partialBytes: number;
  metadataBytes: number;
  freeBytes: number;
  items: StorageItem[];
}

export interface FriendFilesDeps {
  clock: Clock;
  /** A "file-json" request of the friend service ("files/…"). */
  request(path: string, body: unknown): Promise<unknown>;
  /** "files/content": the file's bytes. */
  content(body: { request: string; attachment: string; direction: Direction }): Promise<Blob>;
  /** Reception requests: GET without a body, POST with one. */
  reception(path: string, body?: unknown): Promise<unknown>;
  /** The daemon's system-app request "reveal". */
  reveal(path: string): Promise<void>;
  /** The shell's save dialog; absent outside the shell. */
  saveDialog?: (options: { title: string; defaultPath: string }) => Promise<string | null>;
  /** Hands bytes to the browser as a download under a name. */
  browserDownload(url: string, name: string): void;
  daemonBaseUrl(): string;
  daemonIsLoopback(): boolean;
  owner: { revision(): number; onChange(listener: () => void): () => void };
  saveTitle(): string;
}

const MAX_SAVED_PATHS = 200;
const REVOKE_AFTER_MS = 30_000;
const stale = () => new FriendServiceError("stale_owner_context", 403);

export function createFriendFiles(deps: FriendFilesDeps) {
  // Page-wide, oldest first: a Map keeps insertion order.
  const saved = new Map<string, string>();
  const [savedVersion, setSavedVersion] = createSignal(0);

  const savedKey = (ref: AttachmentRef) =>
    JSON.stringify([deps.owner.revision(), deps.daemonBaseUrl(), ref.direction, ref.request, ref.attachment.id]);
  const remember = (ref: AttachmentRef, path: string) => {
    const key = savedKey(ref);
    saved.delete(key);
    saved.set(key, path);
    while (saved.size > MAX_SAVED_PATHS) saved.delete(saved.keys().next().value!);
    setSavedVersion((v) => v + 1);
  };
  const stopOwnerWatch = deps.owner.onChange(() => {
    saved.clear();
    setSavedVersion((v) => v + 1);
  });

  /** Runs `work` for the current owner; its result is refused once the owner changed. */
  async function forOwner<T>(work: () => Promise<T>): Promise<T> {
    const revision = deps.owner.revision();
    const result = await work();
    if (deps.owner.revision() !== revision) throw stale();
    return result;
  }

  const body = (ref: AttachmentRef) => ({ request: ref.request, attachment: ref.attachment.id });

  return {
    savedPath(ref: AttachmentRef): string | undefined {
      savedVersion();
      return saved.get(savedKey(ref));
    },
    canLocate: () => deps.daemonIsLoopback(),
    hasNativeSave: () => deps.saveDialog !== undefined,
    download: (ref: AttachmentRef) => forOwner(() => deps.request("files/download", body(ref))),
    cancelDownload: (ref: AttachmentRef) => forOwner(() => deps.request("files/download-cancel", body(ref))),
    retry: (ref: AttachmentRef) => forOwner(() => deps.request("files/retry", { attachment: ref.attachment.id })),
    cancel: (ref: AttachmentRef) => forOwner(() => deps.request("files/cancel", { attachment: ref.attachment.id })),

    async locate(ref: AttachmentRef): Promise<void> {
      if (!deps.daemonIsLoopback()) return;
      let path = saved.get(savedKey(ref));
      if (!path) {
        const answer = (await forOwner(() =>
          deps.request("files/local", { ...body(ref), direction: ref.direction }),
        )) as { path?: unknown } | null;
        if (typeof answer?.path !== "string") throw new FriendServiceError("invalid_response", 502);
        path = answer.path;
      }
      await forOwner(() => deps.reveal(path));
    },

    /** Saves through the shell's dialog, or hands small files to the browser; false when cancelled. */
    async save(ref: AttachmentRef): Promise<boolean> {
      if (deps.saveDialog) {
        const revision = deps.owner.revision();
        const path = await deps.saveDialog({ title: deps.saveTitle(), defaultPath: ref.attachment.name });
        if (!path || deps.owner.revision() !== revision) return false;
        await forOwner(() =>
          deps.request("files/save", { ...body(ref), path, replace: true, direction: ref.direction }),
        );
        remember(ref, path);
        return true;
      }
      if (ref.attachment.size > MAX_PREVIEW_BYTES)
        throw new FriendServiceError("friend_attachment_preview_too_large", 409);
      const blob = await forOwner(() => deps.content({ ...body(ref), direction: ref.direction }));
      const url = URL.createObjectURL(blob);
      deps.browserDownload(url, ref.attachment.name);
      deps.clock.setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
      return true;
    },

    content: (ref: AttachmentRef) => forOwner(() => deps.content({ ...body(ref), direction: ref.direction })),

    loadStorage: () => forOwner(async () => (await deps.reception("storage")) as StorageReport),
    clearStorage: (item: StorageItem) =>
      forOwner(() =>
        deps.reception("storage/clear", { area: item.area, key: item.key, allowPartial: item.state !== "ready" }),
      ),

    dispose: stopOwnerWatch,
  };
}

export type FriendFiles = ReturnType<typeof createFriendFiles>;
export const [FriendFilesProvider, useFriendFiles] = createStoreContext<FriendFiles>("useFriendFiles");
export const [FileComposerProvider, useFileComposer] = createStoreContext<FileComposer>("useFileComposer");
