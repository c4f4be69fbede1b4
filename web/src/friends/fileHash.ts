import { createSHA256 } from "hash-wasm";

// Files up to 10 GiB are hashed a slice at a time, so memory holds one slice, never the file.

export const MAX_ATTACHMENT_BYTES = 10 * 1024 ** 3;
export const BLOCK_BYTES = 32 * 1024;
export const SLICE_BYTES = 64 * BLOCK_BYTES;
const PROGRESS_EVERY_MS = 200;

/** The lowercase hex SHA-256 of a blob; `onProgress` hears the bytes done after the first slice and then at most every 200 ms. */
export async function sha256OfBlob(
  blob: Blob,
  onProgress: (bytes: number) => void,
  now: () => number = () => performance.now(),
): Promise<string> {
  if (blob.size > MAX_ATTACHMENT_BYTES) throw new Error("friend_attachment_too_large");
  const hasher = await createSHA256();
  hasher.init();
  let reported: number | undefined;
  for (let offset = 0; offset < blob.size; offset += SLICE_BYTES) {
    hasher.update(new Uint8Array(await blob.slice(offset, offset + SLICE_BYTES).arrayBuffer()));
    const at = now();
    if (reported === undefined || at - reported >= PROGRESS_EVERY_MS) {
      reported = at;
      onProgress(Math.min(blob.size, offset + SLICE_BYTES));
    }
  }
  return hasher.digest("hex");
}
