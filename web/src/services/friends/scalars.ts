import { FriendProtocolError } from "./protocolError";

// The scalar forms friend records and commands are built from.

const IDENTIFIER = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;
const ACCOUNT_ID = /^[1-9][0-9]{0,18}$/;
const MAX_ACCOUNT_ID = "9223372036854775807";
const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const DIGEST = /^[0-9a-f]{64}$/;
const REALM = /^[a-z0-9][a-z0-9-]{0,63}$/;
const BASE64URL = /^[A-Za-z0-9_-]*$/;
const BASE64URL_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const LABEL_FORBIDDEN = /[\p{Cc}\p{Cf}\p{Cs}]/u;
const INVITE_TOKEN = /^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/;
export const INVITE_LINK_PREFIX = "vaskapp://invite/";

export const REASONING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max"] as const;
export type ReasoningLevel = (typeof REASONING_LEVELS)[number];

export function isIdentifier(value: unknown): value is string {
  return typeof value === "string" && IDENTIFIER.test(value);
}

/** Compared as digits: a 19-digit id above the signed 64-bit maximum is no account, whatever `Number` rounds it to. */
export function isAccountId(value: unknown): value is string {
  if (typeof value !== "string" || !ACCOUNT_ID.test(value)) return false;
  return value.length < MAX_ACCOUNT_ID.length || value <= MAX_ACCOUNT_ID;
}

export function isUuid(value: unknown): value is string {
  return typeof value === "string" && UUID.test(value);
}

export function isDigest(value: unknown): value is string {
  return typeof value === "string" && DIGEST.test(value);
}

export function isRealm(value: unknown): value is string {
  return typeof value === "string" && REALM.test(value);
}

export function isReasoningLevel(value: unknown): value is ReasoningLevel {
  return typeof value === "string" && (REASONING_LEVELS as readonly string[]).includes(value);
}

/** The bytes of a canonical unpadded base64url text of exactly `length` bytes, else "invalid_encoding". */
export function base64urlBytes(value: unknown, length: number): Uint8Array {
  if (typeof value !== "string" || !BASE64URL.test(value) || value.length % 4 === 1)
    throw new FriendProtocolError("invalid_encoding");
  if (Math.floor((value.length * 6) / 8) !== length) throw new FriendProtocolError("invalid_encoding");
  const sextets = Array.from(value, (c) => BASE64URL_ALPHABET.indexOf(c));
  const last = sextets[sextets.length - 1] ?? 0;
  const spare = value.length % 4 === 2 ? 0b1111 : value.length % 4 === 3 ? 0b11 : 0;
  if ((last & spare) !== 0) throw new FriendProtocolError("invalid_encoding");
  const bytes = new Uint8Array(length);
  let buffer = 0;
  let bits = 0;
  let at = 0;
  for (const sextet of sextets) {
    buffer = (buffer << 6) | sextet;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes[at++] = (buffer >> bits) & 0xff;
    }
  }
  return bytes;
}

/** At most `limit` UTF-16 code units, no control, format or surrogate character, and not blank unless allowed. */
export function isLabel(value: unknown, limit: number, allowBlank: boolean): value is string {
  return (
    typeof value === "string" &&
    value.length <= limit &&
    !LABEL_FORBIDDEN.test(value) &&
    (allowBlank || value.trim() !== "")
  );
}

/** The bare invite token of a token or its link form, or null. */
export function inviteToken(value: unknown): string | null {
  if (typeof value !== "string") return null;
  let text = value.trim();
  if (text.startsWith(INVITE_LINK_PREFIX)) text = text.slice(INVITE_LINK_PREFIX.length);
  return INVITE_TOKEN.test(text) ? text : null;
}

export function isMainlandMobile(value: unknown): value is string {
  return typeof value === "string" && /^1[3-9][0-9]{9}$/.test(value);
}

const NAME = "[^.\\s\\p{Cc}]+";
const RECIPIENT_FORMS = new RegExp(`^(?:@${NAME}|@${NAME}\\.${NAME})$`, "u");

/** A recipient: an account id, an account id "/" a device id, "@name" or "@name.device". */
export function isRecipient(value: unknown): value is string {
  if (typeof value !== "string" || value.length > 256 || /[\s\p{Cc}]/u.test(value)) return false;
  const slash = value.indexOf("/");
  if (slash >= 0) return isAccountId(value.slice(0, slash)) && isIdentifier(value.slice(slash + 1));
  return isAccountId(value) || RECIPIENT_FORMS.test(value);
}

/** "person:" account, or "device:" counterpart ":" owner ":" device. */
export function isConversationAddress(value: unknown): value is string {
  if (typeof value !== "string") return false;
  if (value.startsWith("person:")) return isAccountId(value.slice("person:".length));
  const parts = value.split(":");
  return (
    parts.length === 4 &&
    parts[0] === "device" &&
    isAccountId(parts[1]) &&
    isAccountId(parts[2]) &&
    isIdentifier(parts[3])
  );
}
