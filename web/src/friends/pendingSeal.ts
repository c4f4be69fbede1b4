import { base64urlBytes, isConversationAddress, isIdentifier } from "../services/friends/scalars";
import { isRecord } from "../shared/json";
import { FriendServiceError } from "../services/friends/serviceError";

// What a waiting message looks like at rest: the intent the queue resends after a reload, sealed
// with a key only the daemon hands out, so a copy of the browser profile alone reads nothing.

export type PayloadKind = "send" | "reply" | "reception";

export interface SendIntent {
  id: string;
  conversation: string;
  text: string;
  createdAt: number;
  files: { name: string; size: number }[];
  payload: { kind: PayloadKind; body: Record<string, unknown> };
  failed?: true;
}

export interface PendingKey {
  version: 1;
  id: string;
  key: string;
}

export interface SealedRecord {
  version: 1;
  id: string;
  scope: string;
  keyId: string;
  iv: string;
  ciphertext: string;
}

const INTENT_FIELDS = new Set(["id", "conversation", "text", "createdAt", "files", "payload", "failed"]);
const BODY_KEYS: Record<PayloadKind, Set<string>> = {
  send: new Set(["to", "text", "idempotencyKey"]),
  reply: new Set(["request", "text", "idempotencyKey"]),
  reception: new Set([
    "to",
    "text",
    "idempotencyKey",
    "sourceSessionId",
    "sourceRef",
    "workspaceId",
    "execution",
    "target",
    "replyOnMissing",
    "sourceKind",
    "files",
    "uploads",
    "fileOnly",
  ]),
};
const RECORD_FIELDS = ["version", "id", "scope", "keyId", "iv", "ciphertext"];

const MAX_FILE_BYTES = 10 * 1024 ** 3;
const MAX_INTENT_BYTES = 131_072;
const MAX_CIPHERTEXT_CHARS = 174_784;
const AAD_LABEL = "vask/friends/local-pending/v1";

const utf8 = new TextEncoder();
export const utf8Length = (text: string): number => utf8.encode(text).length;

const invalid = () => new FriendServiceError("friend_pending_storage_invalid", 409);

function exactKeys(value: Record<string, unknown>, allowed: Iterable<string>, required: Iterable<string>): boolean {
  const allow = new Set(allowed);
  for (const key of Object.keys(value)) if (!allow.has(key)) return false;
  for (const key of required) if (!Object.hasOwn(value, key)) return false;
  return true;
}

const isConversation = (text: unknown): boolean =>
  typeof text === "string" && text.length <= 400 && isConversationAddress(text);

const isInteger = (value: unknown, max: number): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= max;

function validIntent(value: unknown): value is SendIntent {
  if (
    !isRecord(value) ||
    !exactKeys(value, INTENT_FIELDS, ["id", "conversation", "text", "createdAt", "files", "payload"])
  )
    return false;
  const { id, conversation, text, createdAt, files, payload, failed } = value;
  if (!isIdentifier(id) || !isConversation(conversation)) return false;
  if (typeof text !== "string" || text.trim() === "" || utf8Length(text) > 15_000) return false;
  if (!isInteger(createdAt, 8_640_000_000_000_000)) return false;
  if (Object.hasOwn(value, "failed") && failed !== true) return false;
  if (!Array.isArray(files) || files.length > 32) return false;
  for (const file of files) {
    if (!isRecord(file) || !exactKeys(file, ["name", "size"], ["name", "size"])) return false;
    if (typeof file.name !== "string" || [...file.name].length < 1 || [...file.name].length > 512) return false;
    if (!isInteger(file.size, MAX_FILE_BYTES)) return false;
  }
  if (!isRecord(payload) || !exactKeys(payload, ["kind", "body"], ["kind", "body"])) return false;
  const kind = payload.kind as PayloadKind;
  const body = payload.body;
  if (!Object.hasOwn(BODY_KEYS, kind) || !isRecord(body) || !exactKeys(body, BODY_KEYS[kind], [])) return false;
  if (body.idempotencyKey !== id || body.text !== text) return false;
  if (kind === "reception" && (body.sourceSessionId !== null || body.sourceKind !== "chat")) return false;
  return utf8Length(JSON.stringify(value)) <= MAX_INTENT_BYTES;
}

/** A checked JSON copy of an intent; anything else fails as "friend_pending_storage_invalid". */
export function normaliseIntent(intent: unknown): SendIntent {
  let copy: unknown;
  try {
    copy = JSON.parse(JSON.stringify(intent));
  } catch {
    throw invalid();
  }
  if (!validIntent(copy)) throw invalid();
  return copy;
}

export function encodeBase64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** Decodes canonical unpadded base64url (no stray trailing bits) of any length, or null. */
function decodeBase64Url(text: string): Uint8Array | null {
  try {
    return base64urlBytes(text, Math.floor((text.length * 6) / 8));
  } catch {
    return null;
  }
}

/** The key bytes of a well-formed pending key; anything else fails as invalid storage. */
export function checkPendingKey(value: unknown): { key: PendingKey; bytes: Uint8Array } {
  if (!isRecord(value) || !exactKeys(value, ["version", "id", "key"], ["version", "id", "key"])) throw invalid();
  if (value.version !== 1 || !isIdentifier(value.id)) throw invalid();
  if (typeof value.key !== "string" || value.key.length !== 43) throw invalid();
  const bytes = decodeBase64Url(value.key);
  if (!bytes || bytes.length !== 32) throw invalid();
  return { key: { version: 1, id: value.id, key: value.key }, bytes };
}

export function checkSealedRecord(value: unknown): SealedRecord {
  if (!isRecord(value) || !exactKeys(value, RECORD_FIELDS, RECORD_FIELDS)) throw invalid();
  const { version, id, scope, keyId, iv, ciphertext } = value;
  if (version !== 1 || !isIdentifier(id)) throw invalid();
  if (typeof scope !== "string" || scope.length < 1 || scope.length > 2048) throw invalid();
  if (!isIdentifier(keyId)) throw invalid();
  if (typeof iv !== "string" || iv.length !== 16 || decodeBase64Url(iv)?.length !== 12) throw invalid();
  if (typeof ciphertext !== "string" || ciphertext.length > MAX_CIPHERTEXT_CHARS || !decodeBase64Url(ciphertext))
    throw invalid();
  return { version: 1, id, scope, keyId, iv, ciphertext };
}

/** The storage scope: intents of different accounts, or of one account on two account services, never mix. */
export function storageScope(accountServiceUrl: string, ownerId: string): string {
  return JSON.stringify([accountServiceUrl, ownerId]);
}

const additionalData = (scope: string, keyId: string, intentId: string) =>
  utf8.encode(JSON.stringify([AAD_LABEL, scope, keyId, intentId]));

async function importKey(bytes: Uint8Array, usage: KeyUsage): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", bytes as BufferSource, "AES-GCM", false, [usage]);
}

export async function sealIntent(intent: unknown, pendingKey: unknown, scope: string): Promise<SealedRecord> {
  const plain = normaliseIntent(intent);
  const { key, bytes } = checkPendingKey(pendingKey);
  let sealed: ArrayBuffer;
  const iv = crypto.getRandomValues(new Uint8Array(12));
  try {
    sealed = await crypto.subtle.encrypt(
      { name: "AES-GCM", iv, additionalData: additionalData(scope, key.id, plain.id), tagLength: 128 },
      await importKey(bytes, "encrypt"),
      utf8.encode(JSON.stringify(plain)),
    );
  } catch {
    throw invalid();
  }
  return checkSealedRecord({
    version: 1,
    id: plain.id,
    scope,
    keyId: key.id,
    iv: encodeBase64Url(iv),
    ciphertext: encodeBase64Url(new Uint8Array(sealed)),
  });
}

export async function openSealedRecord(record: unknown, pendingKey: unknown, scope: string): Promise<SendIntent> {
  const sealed = checkSealedRecord(record);
  const { key, bytes } = checkPendingKey(pendingKey);
  if (sealed.scope !== scope || sealed.keyId !== key.id) throw invalid();
  let intent: unknown;
  try {
    const plain = await crypto.subtle.decrypt(
      {
        name: "AES-GCM",
        iv: decodeBase64Url(sealed.iv) as BufferSource,
        additionalData: additionalData(scope, key.id, sealed.id),
        tagLength: 128,
      },
      await importKey(bytes, "decrypt"),
      decodeBase64Url(sealed.ciphertext) as BufferSource,
    );
    intent = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plain));
  } catch {
    throw invalid();
  }
  const opened = normaliseIntent(intent);
  if (opened.id !== sealed.id) throw invalid();
  return opened;
}
