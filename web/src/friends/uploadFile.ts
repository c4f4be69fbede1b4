import { FriendServiceError } from "../services/friends/serviceError";
import { fileKind } from "./attachments";
import { BLOCK_BYTES, SLICE_BYTES } from "./fileHash";

// A dropped, pasted or browser-picked file reaches the daemon as an upload: hashed first, then sent
// in requests of up to 64 blocks, each answered by an acknowledgement the loop trusts only as far
// as it is consistent with the file and with the previous one.

export interface UploadAck {
  id: string;
  size: number;
  nextIndex: number;
  receivedBytes: number;
  state?: string;
}

export interface UploadResult {
  uploadId: string;
  name: string;
  size: number;
  kind: string;
  mime: string;
}

export interface UploadDeps {
  /** A "file-json" request of the friend service; byte bodies go as bytes. */
  request(path: string, body: unknown, signal?: AbortSignal): Promise<unknown>;
  /** The owner context: `current` throws once the signed-in owner changed. */
  captureOwner(): { current(): void };
  hash(file: Blob, options: { signal?: AbortSignal; onProgress(bytes: number): void }): Promise<string>;
}

export type UploadPhase = "hashing" | "uploading";

const UPLOAD_ID = /^upload-[0-9a-f]{64}$/;
const invalidAck = () => new FriendServiceError("friend_attachment_invalid_ack", 409);

function checkAck(value: unknown, size: number, id?: string): UploadAck {
  const ack = value as Partial<UploadAck> | null;
  const blocks = Math.ceil(size / BLOCK_BYTES);
  if (
    typeof ack !== "object" ||
    ack === null ||
    typeof ack.id !== "string" ||
    !UPLOAD_ID.test(ack.id) ||
    (id !== undefined && ack.id !== id) ||
    ack.size !== size ||
    !Number.isSafeInteger(ack.nextIndex) ||
    ack.nextIndex! < 0 ||
    ack.nextIndex! > blocks ||
    !Number.isSafeInteger(ack.receivedBytes) ||
    ack.receivedBytes! < 0 ||
    ack.receivedBytes! > size
  )
    throw invalidAck();
  return ack as UploadAck;
}

export async function uploadBrowserFile(
  file: File,
  deps: UploadDeps,
  options: { signal?: AbortSignal; onProgress?: (phase: UploadPhase, fraction: number) => void } = {},
): Promise<UploadResult> {
  const { signal, onProgress } = options;
  const owner = deps.captureOwner();
  const size = file.size;
  const sha256 = await deps.hash(file, {
    signal,
    onProgress: (bytes) => onProgress?.("hashing", size === 0 ? 1 : bytes / size),
  });
  if (size === 0) onProgress?.("hashing", 1);
  owner.current();
  const { kind, mime } = fileKind(file.name);
  const descriptor = { name: file.name, kind, mime, size, sha256 };
  let ack = checkAck(await deps.request("uploads/begin", descriptor, signal), size);
  const id = ack.id;
  while (ack.state !== "ready" && ack.nextIndex * BLOCK_BYTES < size) {
    owner.current();
    if (signal?.aborted) throw new FriendServiceError("friend_attachment_cancelled", 409);
    const start = ack.nextIndex * BLOCK_BYTES;
    const bytes = new Uint8Array(await file.slice(start, Math.min(size, start + SLICE_BYTES)).arrayBuffer());
    const next = checkAck(await deps.request(`uploads/${id}/block/${ack.nextIndex}`, bytes, signal), size, id);
    if (next.nextIndex <= ack.nextIndex) throw invalidAck();
    ack = next;
    onProgress?.("uploading", size === 0 ? 1 : ack.receivedBytes / size);
  }
  if (ack.state !== "ready") ack = checkAck(await deps.request("uploads/finish", { id }, signal), size, id);
  owner.current();
  if (ack.state !== "ready" || ack.receivedBytes !== size) throw invalidAck();
  return { uploadId: id, name: file.name, size, kind, mime };
}
