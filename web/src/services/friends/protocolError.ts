// The failure of a friend record check. Its code is also its message, so a caller that only shows
// `message` still shows something a test or a log line can match.

export type FriendProtocolCode =
  | "invalid_envelope"
  | "unknown_or_missing_field"
  | "invalid_json"
  | "invalid_unicode"
  | "invalid_number"
  | "payload_too_complex"
  | "payload_too_large"
  | "invalid_identifier"
  | "invalid_encoding"
  | "invalid_realm"
  | "unsupported_version"
  | "key_id_mismatch"
  | "invalid_public_key"
  | "invalid_digest"
  | "invalid_execution_label"
  | "invalid_execution_thinking"
  | "invalid_execution_model"
  | "invalid_execution_default"
  | "duplicate_execution_reference"
  | "execution_catalog_limit"
  | "invalid_conversation_route";

export class FriendProtocolError extends Error {
  override readonly name = "FriendProtocolError";
  constructor(readonly code: FriendProtocolCode) {
    super(code);
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** A plain object whose own keys are exactly `required` (plus any of `optional`). */
export function exactRecord(
  value: unknown,
  required: readonly string[],
  optional: readonly string[] = [],
): Record<string, unknown> {
  if (!isPlainObject(value)) throw new FriendProtocolError("invalid_envelope");
  const keys = Reflect.ownKeys(value);
  const allowed = new Set<string | symbol>([...required, ...optional]);
  if (keys.some((k) => !allowed.has(k)) || required.some((k) => !Object.hasOwn(value, k)))
    throw new FriendProtocolError("unknown_or_missing_field");
  return value;
}
