// Identifiers the interface mints for requests it may need to match up or repeat.

let counter = 0;

function platformUuid(): string | undefined {
  const c = globalThis.crypto as Crypto | undefined;
  return typeof c?.randomUUID === "function" ? c.randomUUID() : undefined;
}

export function createClientRequestId(): string {
  const uuid = platformUuid();
  if (uuid) return uuid;
  const fraction = Math.random().toString(36).slice(2);
  return `prompt_${Date.now()}_${fraction}_${counter++}`;
}

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  const c = globalThis.crypto as Crypto | undefined;
  if (typeof c?.getRandomValues === "function") return c.getRandomValues(bytes);
  for (let i = 0; i < count; i++) bytes[i] = Math.floor(Math.random() * 256);
  return bytes;
}

/** A lower-case version-4 UUID, even where the platform has no randomUUID. */
export function createSessionRuntimeOperationId(): string {
  const uuid = platformUuid();
  if (uuid) return uuid.toLowerCase();
  const bytes = randomBytes(16);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** Names this page as the owner of its auxiliary completions, so the engine can cancel stale ones. */
export const AUX_OWNER_ID = `aux_${createClientRequestId()}`;
