import { isRecord } from "../shared/json";
import type { AttachmentRecord, MessagePart, MessageRole, PartKind, StoreMessage } from "./types";

// The engine's messages as the store keeps them: parts with ids and kinds, attachments only when
// they are whole, and the comparisons that let an unchanged message keep its object.

const PART_KINDS = new Set<PartKind>([
  "text",
  "thinking",
  "image",
  "attachment",
  "tool",
  "compaction",
  "command",
  "redactedThinking",
  "fallback",
]);
const ROLES = new Set<MessageRole>(["user", "assistant", "system"]);
const SHA256 = /^[0-9a-f]{64}$/;

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const finite = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

/** A whole attachment record, or undefined. */
export function attachmentRecord(value: unknown, image: boolean): AttachmentRecord | undefined {
  if (!isRecord(value)) return undefined;
  const { mime, path, name, size, sha256, assetId, url } = value;
  if (typeof mime !== "string" || (image && !mime.startsWith("image/"))) return undefined;
  if (typeof path !== "string" || !path || typeof name !== "string" || typeof url !== "string") return undefined;
  if (
    typeof size !== "number" ||
    !(size >= 0) ||
    typeof sha256 !== "string" ||
    !SHA256.test(sha256) ||
    assetId !== sha256
  )
    return undefined;
  return { mime, path, name, size, sha256, assetId, url };
}

export function normalizePart(raw: unknown, index: number): MessagePart {
  const p = isRecord(raw) ? raw : {};
  const id = typeof p.id === "string" && p.id ? p.id : `p_${index}`;
  const declared = text(p.kind) ?? text(p.type) ?? "";
  const kind = PART_KINDS.has(declared as PartKind) ? (declared as PartKind) : "fallback";
  const part: MessagePart = { id, kind };
  switch (kind) {
    case "text":
    case "thinking":
      part.text = text(p.text) ?? "";
      if (finite(p.startedAt) !== undefined) part.startedAt = p.startedAt as number;
      if (kind === "thinking" && finite(p.endedAt) !== undefined) part.endedAt = p.endedAt as number;
      return part;
    case "image":
    case "attachment": {
      const record = attachmentRecord(p.attachment ?? p, kind === "image");
      if (record) part.attachment = record;
      else return { id, kind: "fallback", label: kind, data: raw };
      return part;
    }
    case "tool":
      if (typeof p.toolCallId !== "string" || !p.toolCallId) return { id, kind: "fallback", label: kind, data: raw };
      part.toolCallId = p.toolCallId;
      return part;
    case "compaction":
      if (text(p.compactionReason) !== undefined) part.compactionReason = p.compactionReason as string;
      if (text(p.shortSummary) !== undefined) part.shortSummary = p.shortSummary as string;
      if (text(p.summary) !== undefined) part.summary = p.summary as string;
      if (finite(p.tokensBefore) !== undefined) part.tokensBefore = p.tokensBefore as number;
      return part;
    case "command":
      part.command = text(p.command) ?? "";
      part.text = text(p.text) ?? "";
      return part;
    case "redactedThinking":
      return part;
    case "fallback":
      return { id, kind, label: text(p.label) ?? declared, data: kind === declared ? p.data : raw };
  }
}

const FLAGS = ["streaming", "synthetic", "developer"] as const;
const TEXTS = ["attribution", "displayText", "displaySource", "clientRequestId", "finishReason"] as const;

/** The engine's message as a store message, or undefined when it has no id. */
export function normalizeMessage(raw: unknown): StoreMessage | undefined {
  if (!isRecord(raw) || typeof raw.id !== "string" || !raw.id) return undefined;
  const role = ROLES.has(raw.role as MessageRole) ? (raw.role as MessageRole) : "assistant";
  const parts = Array.isArray(raw.parts) ? raw.parts.map(normalizePart) : [];
  const message: StoreMessage = { id: raw.id, role, createdAt: finite(raw.createdAt) ?? 0, parts };
  for (const flag of FLAGS) if (raw[flag] === true) message[flag] = true;
  for (const key of TEXTS) if (typeof raw[key] === "string") message[key] = raw[key] as string;
  if (isRecord(raw.usage)) message.usage = raw.usage;
  if (isRecord(raw.model) && typeof raw.model.providerId === "string" && typeof raw.model.modelId === "string") {
    message.model = { providerId: raw.model.providerId, modelId: raw.model.modelId };
  }
  if (Array.isArray(raw.localAttachments)) message.localAttachments = raw.localAttachments;
  return message;
}

/** The message's text parts joined: what a user typed, for matching a prompt with its echo. */
export function messageText(message: Pick<StoreMessage, "parts">): string {
  let out = "";
  for (const part of message.parts) if (part.kind === "text") out += part.text ?? "";
  return out;
}

/** Whether the local copy holds text the engine's copy lacks (a part missing, or only a prefix of it there). */
export function isLongerLocally(local: StoreMessage, engine: StoreMessage): boolean {
  for (const part of local.parts) {
    if ((part.kind !== "text" && part.kind !== "thinking") || !part.text) continue;
    const theirs = engine.parts.find((p) => p.id === part.id);
    const theirText = theirs?.text ?? "";
    if (!theirs || (theirText.length < part.text.length && part.text.startsWith(theirText))) return true;
  }
  return false;
}

export function isLocalId(id: string): boolean {
  return id.startsWith("local_") || id.startsWith("q_");
}

/** Equality of plain JSON-like values (a key holding undefined counts as absent). */
export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!deepEqual(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let count = 0;
  for (const key in x) {
    if (x[key] === undefined) continue;
    count += 1;
    if (!deepEqual(x[key], y[key])) return false;
  }
  for (const key in y) if (y[key] !== undefined) count -= 1;
  return count === 0;
}

/** `next` unless it equals `previous`, so an unchanged record keeps its object. */
export function keepIfEqual<T>(previous: T | undefined, next: T): T {
  return previous !== undefined && deepEqual(previous, next) ? previous : next;
}
