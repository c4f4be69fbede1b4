import { type KeyRest } from "../i18n";
import { type FriendTextKey } from "./friendTexts";
import { isFriendServiceError } from "../services/friends/serviceError";

// What the interface knows about files in messages: their kind by name, the limits, the words
// shown for transfer states and errors, and sizes as people read them.

export const MAX_FILES_PER_MESSAGE = 8;
export const DEFAULT_MAX_FILE_BYTES = 10 * 1024 ** 3;
export const MAX_PREVIEW_BYTES = 16 * 1024 * 1024;

export type FileKind = "image" | "video" | "file";

const TYPES: Record<string, [FileKind, string]> = {
  png: ["image", "image/png"],
  jpg: ["image", "image/jpeg"],
  jpeg: ["image", "image/jpeg"],
  gif: ["image", "image/gif"],
  webp: ["image", "image/webp"],
  avif: ["image", "image/avif"],
  mp4: ["video", "video/mp4"],
  webm: ["video", "video/webm"],
  mov: ["video", "video/quicktime"],
};

export const MEDIA_EXTENSIONS = Object.keys(TYPES);
export const MEDIA_TYPES = [...new Set(Object.values(TYPES).map(([, mime]) => mime))];

export function fileKind(name: string): { kind: FileKind; mime: string } {
  const dot = name.lastIndexOf(".");
  const [kind, mime] = (dot >= 0 && TYPES[name.slice(dot + 1).toLowerCase()]) || ["file", "application/octet-stream"];
  return { kind, mime };
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KiB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MiB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GiB`;
}

const SHOWN_STATES = new Set([
  "cleared",
  "available",
  "hashing",
  "uploading",
  "ready",
  "sending",
  "receiving",
  "waiting",
  "queued",
  "paused",
  "failed",
  "cancelled",
  "pending",
  "prepared",
]);

/** The text key of a transfer state; unknown and missing states read as waiting. */
export function transferStateKey(state: unknown): FriendTextKey {
  return typeof state === "string" && SHOWN_STATES.has(state)
    ? (`friendFiles.${state}` as FriendTextKey)
    : "friendFiles.waiting";
}

/** The text key an attachment error is shown with, first match winning. */
export function attachmentErrorKey(error: unknown): FriendTextKey {
  const code = isFriendServiceError(error) ? error.code : "";
  const has = (...parts: string[]) => parts.some((part) => code.includes(part));
  let key: KeyRest<FriendTextKey, "friendFiles."> = "failedHint";
  if (code === "friend_attachment_cleared") key = "cleared";
  else if (code === "friend_attachment_cache_in_use") key = "cacheInUse";
  else if (code === "friend_attachment_stop_required") key = "stopRequired";
  else if (has("cancelled")) key = "cancelled";
  else if (has("too_large")) key = has("preview") ? "saveFirst" : "tooLarge";
  else if (has("source_changed")) key = "sourceChanged";
  else if (has("source_missing", "source_unavailable")) key = "sourceMissing";
  else if (has("denied", "permission_changed")) key = "permissionDenied";
  else if (has("not_shared")) key = "unshared";
  else if (has("quota", "outbox_full")) key = "quota";
  else if (has("disk_full")) key = "diskFull";
  else if (has("incomplete", "not_found")) key = "missing";
  return `friendFiles.${key}`;
}

/** The "{limit}" of the size texts: the maximum in GiB, as short as it reads. */
export function limitInGiB(maxBytes: number): string {
  return String(Number((maxBytes / 1024 ** 3).toFixed(2)));
}
