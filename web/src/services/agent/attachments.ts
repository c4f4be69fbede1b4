// What a prompt attachment is and the limits every way of adding one shares.

export interface PromptAttachment {
  mime: string;
  name: string;
  size: number;
  /** A data URL (embedded image), the engine's absolute asset URL (uploaded image), or "" (other files). */
  url: string;
  stagingRef?: string;
  assetId?: string;
}

export const MAX_PROMPT_ATTACHMENTS = 6;
export const MAX_ATTACHMENT_BYTES = 500 * 1024 * 1024;
export const MAX_EMBEDDED_IMAGE_BYTES = 8 * 1024 * 1024;
export const UPLOAD_CHUNK_BYTES = 1024 * 1024;

const MIME_BY_EXTENSION: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  svg: "image/svg+xml",
  bmp: "image/bmp",
  tif: "image/tiff",
  tiff: "image/tiff",
  heic: "image/heic",
};

/** The file's own type without parameters, else a guess from its extension. */
export function attachmentMime(file: { type: string; name: string }): string {
  const declared = (file.type ?? "").split(";")[0].trim();
  if (declared) return declared;
  const dot = file.name.lastIndexOf(".");
  const extension = dot >= 0 ? file.name.slice(dot + 1).toLowerCase() : "";
  return MIME_BY_EXTENSION[extension] ?? "application/octet-stream";
}

export const isImageMime = (mime: string): boolean => mime.startsWith("image/");

/** Small images travel inside the prompt; everything else goes through the upload. */
export function isEmbeddableImage(mime: string, size: number): boolean {
  return isImageMime(mime) && size >= 1 && size <= MAX_EMBEDDED_IMAGE_BYTES;
}
