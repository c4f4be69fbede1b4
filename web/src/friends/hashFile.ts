import { FriendServiceError } from "../services/friends/serviceError";
import { MAX_ATTACHMENT_BYTES } from "./fileHash";

// The page's side of the hashing worker: one worker per file, ended however the hashing ends.

export type WorkerFactory = () => Worker;

export const startHashWorker: WorkerFactory = () =>
  new Worker(new URL("./friend-file-hash.worker.ts", import.meta.url), { type: "module", name: "friend-file-hash" });

export function hashFile(
  file: Blob,
  options: { signal?: AbortSignal; onProgress?: (bytes: number) => void; startWorker?: WorkerFactory } = {},
): Promise<string> {
  if (file.size > MAX_ATTACHMENT_BYTES)
    return Promise.reject(new FriendServiceError("friend_attachment_too_large", 409));
  const { signal, onProgress } = options;
  if (signal?.aborted) return Promise.reject(new FriendServiceError("friend_attachment_cancelled", 409));
  return new Promise<string>((resolve, reject) => {
    const worker = (options.startWorker ?? startHashWorker)();
    const finish = (settle: () => void) => {
      worker.terminate();
      signal?.removeEventListener("abort", onAbort);
      settle();
    };
    const onAbort = () => finish(() => reject(new FriendServiceError("friend_attachment_cancelled", 409)));
    signal?.addEventListener("abort", onAbort, { once: true });
    worker.onmessage = ({ data }: MessageEvent) => {
      if (data?.type === "progress" && typeof data.bytes === "number") return onProgress?.(data.bytes);
      if (data?.type === "done" && typeof data.sha256 === "string" && /^[0-9a-f]{64}$/.test(data.sha256))
        return finish(() => resolve(data.sha256));
      finish(() => reject(new FriendServiceError("friend_attachment_source_invalid", 409)));
    };
    worker.onerror = () => finish(() => reject(new FriendServiceError("friend_attachment_source_unavailable", 409)));
    worker.onmessageerror = worker.onerror as never;
    worker.postMessage({ file });
  });
}
