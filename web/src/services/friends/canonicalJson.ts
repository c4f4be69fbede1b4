import { FriendProtocolError, isPlainObject } from "./protocolError";

// The one text a record hashes to and is measured by: keys sorted by UTF-16 code unit (what
// `<` compares on strings, not code points and not the locale), no whitespace, integers only.

export interface CanonicalLimits {
  /** UTF-8 bytes of any one string and of the whole text. */
  stringBytes: number;
  nodes: number;
  arrayLength: number;
}

export const DEFAULT_LIMITS: CanonicalLimits = { stringBytes: 65_536, nodes: 4_096, arrayLength: 128 };
const MAX_DEPTH = 12;
const MAX_KEYS = 64;
const FORBIDDEN_KEYS = new Set(["__proto__", "prototype", "constructor"]);

/** UTF-8 length by code point; null for a text holding a lone surrogate. */
export function utf8Length(text: string): number | null {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return null;
      bytes += 4;
      i += 1;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) return null;
    else bytes += 3;
  }
  return bytes;
}

function stringText(value: string, limits: CanonicalLimits): string {
  const bytes = utf8Length(value);
  if (bytes === null) throw new FriendProtocolError("invalid_unicode");
  if (bytes > limits.stringBytes) throw new FriendProtocolError("payload_too_large");
  return JSON.stringify(value);
}

export function canonicalJson(value: unknown, limits: CanonicalLimits = DEFAULT_LIMITS): string {
  let nodes = 0;
  const write = (item: unknown, depth: number): string => {
    nodes += 1;
    if (nodes > limits.nodes || depth > MAX_DEPTH) throw new FriendProtocolError("payload_too_complex");
    if (item === null) return "null";
    if (typeof item === "boolean") return item ? "true" : "false";
    if (typeof item === "string") return stringText(item, limits);
    if (typeof item === "number") {
      if (!Number.isSafeInteger(item) || Object.is(item, -0)) throw new FriendProtocolError("invalid_number");
      return String(item);
    }
    if (Array.isArray(item)) {
      if (item.length > limits.arrayLength) throw new FriendProtocolError("payload_too_complex");
      const parts: string[] = [];
      for (let i = 0; i < item.length; i++) parts.push(write(item[i], depth + 1));
      return `[${parts.join(",")}]`;
    }
    if (!isPlainObject(item)) throw new FriendProtocolError("invalid_json");
    const keys = Reflect.ownKeys(item);
    if (keys.length > MAX_KEYS || keys.some((k) => typeof k !== "string" || FORBIDDEN_KEYS.has(k)))
      throw new FriendProtocolError("invalid_json");
    const sorted = (keys as string[]).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${sorted.map((k) => `${stringText(k, limits)}:${write(item[k], depth + 1)}`).join(",")}}`;
  };
  const text = write(value, 0);
  if ((utf8Length(text) ?? Infinity) > limits.stringBytes) throw new FriendProtocolError("payload_too_large");
  return text;
}

/** SHA-256, lowercase hex, of the canonical text. */
export async function keyDigest(value: unknown, limits: CanonicalLimits = DEFAULT_LIMITS): Promise<string> {
  const bytes = new TextEncoder().encode(canonicalJson(value, limits));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}
