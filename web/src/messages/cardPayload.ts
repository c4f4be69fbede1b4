import { isValidAppId } from "../shared/appId";

// Cards are written by other users' clients, so their payloads are read leniently: several spellings
// of each field, numbers taken as text, anything that is not an object read as empty.

export type CardType = "text" | "file" | "app-invite" | "app-share" | "agent-share" | "contact-card";

export interface CardRecord {
  id: string;
  type: string;
  text?: unknown;
  payload?: unknown;
  created_at?: unknown;
  incoming?: boolean;
  status?: string;
  expired?: boolean;
  sender_id?: unknown;
}

export type Payload = Record<string, unknown>;

/** The payload's object; a JSON text is parsed, anything that is not an object is empty. */
export function readPayload(value: unknown): Payload {
  let parsed = value;
  if (typeof value === "string") {
    try {
      parsed = JSON.parse(value);
    } catch {
      return {};
    }
  }
  return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Payload) : {};
}

/** The first key holding a non-blank text (trimmed) or a finite number (as text). */
export function payloadField(payload: Payload, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const value = payload[key];
    if (typeof value === "string" && value.trim()) return value.trim();
    if (typeof value === "number" && Number.isFinite(value)) return String(value);
  }
  return undefined;
}

export const PAYLOAD_KEYS = {
  appId: ["app_id", "appId", "id"],
  appName: ["app_name", "appName", "name"],
  fileName: ["name", "file_name", "fileName"],
  fileUrl: ["url", "download_url", "downloadUrl"],
  link: ["url", "link"],
  title: ["title"],
  contactId: ["user_id", "userId", "id"],
  contactName: ["nickname", "name"],
  contactAvatar: ["avatar"],
} as const;

export function field(payload: unknown, name: keyof typeof PAYLOAD_KEYS): string | undefined {
  return payloadField(readPayload(payload), PAYLOAD_KEYS[name]);
}

/**
 * The app id a card names, only when it follows the app id rule: it is another user's text and goes
 * into daemon paths, where "../auth/logout?" would name another route.
 */
export function cardAppId(payload: unknown): string | undefined {
  const id = field(payload, "appId");
  return isValidAppId(id) ? id : undefined;
}

const SECONDS_BELOW = 1e12;

/** Milliseconds: numbers below 10^12 are seconds; numeric texts likewise; other texts are dates; else 0. */
export function cardTime(value: unknown): number {
  let n: number | undefined;
  if (typeof value === "number") n = value;
  else if (typeof value === "string" && value.trim()) {
    const text = value.trim();
    if (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(text)) n = Number(text);
    else {
      const parsed = Date.parse(text);
      return Number.isFinite(parsed) ? parsed : 0;
    }
  }
  if (n === undefined || !Number.isFinite(n)) return 0;
  return n < SECONDS_BELOW ? n * 1000 : n;
}

/** The detail a card without text shows: the file, the app or the contact it carries. */
export function cardDetail(card: { type: string; payload?: unknown }): string | undefined {
  switch (card.type) {
    case "file":
      return field(card.payload, "fileName");
    case "app-invite":
    case "app-share":
      return field(card.payload, "appName");
    case "contact-card":
      return field(card.payload, "contactName");
    default:
      return undefined;
  }
}

/** "[label]" and the trimmed text, else the detail. */
export function cardSummary(card: { type: string; text?: unknown; payload?: unknown }, label: string): string {
  const text = typeof card.text === "string" ? card.text.trim() : "";
  const rest = text || cardDetail(card);
  return rest ? `[${label}] ${rest}` : `[${label}]`;
}
