import { agentBaseUrl } from "../../native/runtime";
import {
  type PromptAttachment,
  MAX_ATTACHMENT_BYTES,
  UPLOAD_CHUNK_BYTES,
  attachmentMime,
  isImageMime,
} from "./attachments";
import { getImageAssetUrl, pcRuntimeClient } from "./operations";

const UPLOAD_ID = /^[0-9a-f]{24}$/;
const STAGING_REF = /^staging:[0-9a-f]{24}$/;
const ASSET_ID = /^[0-9a-f]{64}$/;

const fail = (code: string): never => {
  throw new Error(code);
};

/**
 * Streams a file to the engine in 1 MiB slices and returns its attachment record. The upload is tied
 * to the engine it started on: a restarted engine on another port knows nothing of the upload.
 */
export async function uploadPromptAttachment(file: File, signal?: AbortSignal): Promise<PromptAttachment> {
  const engine = agentBaseUrl();
  const checkEngine = () => {
    if (agentBaseUrl() !== engine) fail("attachment.connection_changed");
  };
  const checkCancelled = () => {
    if (signal?.aborted) fail("attachment.cancelled");
  };
  // An aborted request surfaces as the platform's AbortError; the caller wants the attachment's reason.
  const step = async <T>(request: () => Promise<T>): Promise<T> => {
    checkEngine();
    try {
      return await request();
    } catch (error) {
      checkCancelled();
      throw error;
    }
  };

  const size = file.size;
  if (!Number.isSafeInteger(size) || size < 0 || size > MAX_ATTACHMENT_BYTES) fail("attachment.too_large");
  const mime = attachmentMime(file);
  const image = isImageMime(mime);
  checkCancelled();

  const init = await step(() => pcRuntimeClient.assetUploadInit({ name: file.name, mime, size }, { signal }));
  const uploadId = init?.uploadId;
  if (typeof uploadId !== "string" || !UPLOAD_ID.test(uploadId)) return fail("attachment.invalid_ack");

  for (let offset = 0; offset < size; offset += UPLOAD_CHUNK_BYTES) {
    checkCancelled();
    const end = Math.min(size, offset + UPLOAD_CHUNK_BYTES);
    const ack = await step(() =>
      pcRuntimeClient.assetUploadChunkBinaryUrl(uploadId, offset, file.slice(offset, end), { signal }),
    );
    if (ack?.received !== end) fail("attachment.invalid_ack");
  }

  checkCancelled();
  const done = await step(() => pcRuntimeClient.assetUploadComplete(uploadId, image, { signal }));
  const stagingRef = done?.stagingRef;
  if (typeof stagingRef !== "string" || !STAGING_REF.test(stagingRef)) return fail("attachment.invalid_ack");

  const record: PromptAttachment = { mime, name: file.name, size, url: "", stagingRef };
  if (image) {
    const assetId = done?.assetId;
    if (typeof assetId !== "string" || !ASSET_ID.test(assetId)) return fail("attachment.invalid_ack");
    record.assetId = assetId;
    record.url = (await step(() => getImageAssetUrl(assetId, { signal }))).url;
  }
  checkEngine();
  checkCancelled();
  return record;
}
