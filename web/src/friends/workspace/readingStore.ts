import type { TextStorage } from "../../native/storage";
import { isConversationAddress } from "../../services/friends/scalars";
import type { ReadingPosition } from "./types";

// Where the reader was in each conversation, per account service and owner, so a conversation
// reopens at the same message. A page-wide cache of the last scopes answers when web storage
// gives nothing back (disabled, or lost in a failed write).

export const READING_KEY_PREFIX = "vask.friends.reading.v1:";
const MAX_STORED_CHARS = 131_072;
const MAX_ENTRIES = 200;
const MAX_SCOPE_CHARS = 2_048;
const MAX_KEY_CHARS = 200;
const MAX_OFFSET = 100_000;
const CACHED_SCOPES = 8;

export interface ReadingEntry extends ReadingPosition {
  conversation: string;
  updatedAt: number;
}

export interface ReadingRecord {
  version: 1;
  selected: string | null;
  entries: ReadingEntry[];
}

export function readingScope(accountServiceUrl: string, ownerId: string): string {
  return JSON.stringify([accountServiceUrl, ownerId]);
}

export function isReadingPosition(value: unknown): value is ReadingPosition {
  if (!value || typeof value !== "object") return false;
  const p = value as Record<string, unknown>;
  const shapeOk =
    typeof p.atBottom === "boolean" &&
    typeof p.key === "string" &&
    p.key.length <= MAX_KEY_CHARS &&
    typeof p.seq === "number" &&
    Number.isSafeInteger(p.seq) &&
    p.seq >= 0 &&
    typeof p.offset === "number" &&
    Number.isFinite(p.offset) &&
    Math.abs(p.offset) <= MAX_OFFSET;
  return shapeOk && (p.atBottom === true || (p.key !== "" && (p.seq as number) > 0));
}

function isEntry(value: unknown): value is ReadingEntry {
  if (!isReadingPosition(value)) return false;
  const e = value as unknown as Record<string, unknown>;
  return isConversationAddress(e.conversation) && typeof e.updatedAt === "number" && Number.isFinite(e.updatedAt);
}

const empty = (): ReadingRecord => ({ version: 1, selected: null, entries: [] });

function parse(text: string | undefined): ReadingRecord | null {
  if (text === undefined || text.length > MAX_STORED_CHARS) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  if (r.version !== 1 || !Array.isArray(r.entries) || r.entries.length > MAX_ENTRIES) return null;
  const entries = r.entries.filter(isEntry).map(({ conversation, updatedAt, atBottom, key, seq, offset }) => ({
    conversation,
    updatedAt,
    atBottom,
    key,
    seq,
    offset,
  }));
  return { version: 1, selected: isConversationAddress(r.selected) ? r.selected : null, entries };
}

export interface ReadingStore {
  read(scope: string): ReadingRecord;
  position(scope: string, conversation: string): ReadingPosition | null;
  save(scope: string, conversation: string, position: ReadingPosition, now: number): void;
}

export function createReadingStore(storage: TextStorage): ReadingStore {
  // Most recently used last; the first is the one evicted.
  const cache = new Map<string, ReadingRecord>();
  const remember = (scope: string, record: ReadingRecord) => {
    cache.delete(scope);
    cache.set(scope, record);
    while (cache.size > CACHED_SCOPES) cache.delete(cache.keys().next().value as string);
  };

  function read(scope: string): ReadingRecord {
    const text = storage.readText(READING_KEY_PREFIX + scope);
    if (text === undefined) {
      // Nothing to read: the cache answers if it knows the scope, and an unknown scope costs no slot.
      const cached = cache.get(scope);
      if (cached) remember(scope, cached);
      return cached ?? empty();
    }
    const record = parse(text) ?? empty();
    remember(scope, record);
    return record;
  }

  return {
    read,
    position(scope, conversation) {
      const entry = read(scope).entries.find((e) => e.conversation === conversation);
      if (!entry) return null;
      const { atBottom, key, seq, offset } = entry;
      return { atBottom, key, seq, offset };
    },
    save(scope, conversation, position, now) {
      if (scope.length > MAX_SCOPE_CHARS || !isConversationAddress(conversation) || !isReadingPosition(position))
        return;
      const { atBottom, key, seq, offset } = position;
      const previous = read(scope);
      const entries = [
        { conversation, updatedAt: now, atBottom, key, seq, offset },
        ...previous.entries.filter((e) => e.conversation !== conversation),
      ].slice(0, MAX_ENTRIES);
      const record: ReadingRecord = { version: 1, selected: conversation, entries };
      remember(scope, record);
      try {
        storage.writeText(READING_KEY_PREFIX + scope, JSON.stringify(record));
      } catch {
        // The cache above still answers for this page.
      }
    },
  };
}
