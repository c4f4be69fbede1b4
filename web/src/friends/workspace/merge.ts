import { compareAccountIds } from "./address";
import type { ConversationRow, Friend } from "./types";

// A refresh reads only the first page again. What the user paged in earlier and lies beyond that
// page stays after it; the cursor stays only while the merged list is small enough that one more
// page is still worth offering.

const KEEP_CURSOR_UP_TO = 100;

export interface Merged<T, C> {
  items: T[];
  cursor: C | null;
}

export function mergeFriends(page: readonly Friend[], nextCursor: string | null, known: readonly Friend[]) {
  const inPage = new Set(page.map((f) => f.userId));
  const kept =
    nextCursor === null
      ? []
      : known.filter((f) => !inPage.has(f.userId) && compareAccountIds(f.userId, nextCursor) < 0);
  const items = [...page, ...kept];
  return { items, cursor: items.length <= KEEP_CURSOR_UP_TO ? nextCursor : null } satisfies Merged<Friend, string>;
}

export function mergeConversations(
  page: readonly ConversationRow[],
  nextBefore: number | null,
  known: readonly ConversationRow[],
) {
  const inPage = new Set(page.map((r) => r.conversation));
  const kept =
    nextBefore === null ? [] : known.filter((r) => !inPage.has(r.conversation) && r.seq < nextBefore && !r.synthetic);
  const items = [...page, ...kept];
  return { items, cursor: items.length <= KEEP_CURSOR_UP_TO ? nextBefore : null } satisfies Merged<
    ConversationRow,
    number
  >;
}

/** A further page appended to the known list (paging forward with "more"). */
export function appendPage<T>(known: readonly T[], page: readonly T[], keyOf: (item: T) => string): T[] {
  const seen = new Set(known.map(keyOf));
  return [...known, ...page.filter((item) => !seen.has(keyOf(item)))];
}
