import { createClientRequestId } from "../../services/agent/ids";

// Prompts this window holds while the engine cannot take them, kept in web storage so a reload
// still sends them. Storage is small: a list that does not fit sheds its heaviest attachments, and
// when even the texts do not fit the key goes, because an older list left behind would come back
// on the next reload and send what the user already removed.

export const HELD_QUEUE_PREFIX = "vask:agent-queue:";

export interface HeldItem {
  id: string;
  text: string;
  attachments: readonly unknown[];
  createdAt: number;
  clientRequestId: string;
}

/** Where the held queue is kept; a failed write is reported only through `onError`. */
export interface HeldQueueStorage {
  read(key: string): string | undefined;
  write(key: string, value: string, onError: (error: unknown) => void): void;
  remove(key: string): void;
}

export const heldQueueKey = (sessionId: string) => `${HELD_QUEUE_PREFIX}${sessionId}`;

const urlLength = (attachment: unknown): number => {
  const url = (attachment as { url?: unknown } | null)?.url;
  return typeof url === "string" ? url.length : 0;
};

/** The stored items: empty texts dropped, missing ids and request ids made anew. */
export function restoreHeldItems(raw: string | undefined, newId: () => string, now: number): HeldItem[] {
  if (!raw) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const items: HeldItem[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== "object") continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.text !== "string" || !e.text.trim()) continue;
    items.push({
      id: typeof e.id === "string" && e.id ? e.id : newId(),
      text: e.text,
      attachments: Array.isArray(e.attachments) ? e.attachments.filter((a) => a && typeof a === "object") : [],
      createdAt: typeof e.createdAt === "number" && Number.isFinite(e.createdAt) ? e.createdAt : now,
      clientRequestId:
        typeof e.clientRequestId === "string" && e.clientRequestId ? e.clientRequestId : createClientRequestId(),
    });
  }
  return items;
}

/**
 * Stores the list (none removes the key). A write that fails is tried again without the attachment
 * with the longest URL, until it fits; when the bare texts fail too, the key is removed.
 */
export function persistHeldItems(storage: HeldQueueStorage, key: string, items: readonly HeldItem[]): void {
  if (items.length === 0) {
    storage.remove(key);
    return;
  }
  const copy = items.map((item) => ({ ...item, attachments: [...item.attachments] }));
  for (;;) {
    let failed = false;
    storage.write(key, JSON.stringify(copy), () => (failed = true));
    if (!failed) return;
    let heaviest: { item: number; index: number; length: number } | undefined;
    copy.forEach((item, i) =>
      item.attachments.forEach((attachment, j) => {
        const length = urlLength(attachment);
        if (!heaviest || length > heaviest.length) heaviest = { item: i, index: j, length };
      }),
    );
    if (!heaviest) {
      storage.remove(key);
      return;
    }
    copy[heaviest.item].attachments.splice(heaviest.index, 1);
  }
}
