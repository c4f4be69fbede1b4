import type { FriendMessage } from "./types";

// How one "messages.list" page (newest first) joins the messages shown (oldest first).

export interface PageInput {
  shown: readonly FriendMessage[];
  page: readonly FriendMessage[];
  nextBefore: number | null;
  nextAfter: number | null;
  olderCursor: number | null;
  newerCursor: number | null;
  /** "first" and "reset" replace what is shown whatever the reader's place. */
  mode: "first" | "reset" | "latest" | "refresh" | "older" | "newer";
  atBottom: boolean;
}

export interface PageResult {
  messages: FriendMessage[];
  olderCursor: number | null;
  newerCursor: number | null;
  /** The reader is up in older pages and the refresh did not reach them: offer the latest instead. */
  offerLatest: boolean;
}

export function applyPage(input: PageInput): PageResult {
  const page = [...input.page].reverse();
  const { shown } = input;
  const shownSeqs = new Set(shown.map((m) => m.seq));
  const overlaps = page.some((m) => shownSeqs.has(m.seq));
  const fresh = (list: readonly FriendMessage[]) => {
    const seen = new Set(list.map((m) => m.seq));
    return page.filter((m) => !seen.has(m.seq));
  };

  if (input.mode === "refresh" && shown.length > 0 && page.length > 0 && !overlaps && !input.atBottom)
    return {
      messages: [...shown],
      olderCursor: input.olderCursor,
      newerCursor: shown[shown.length - 1].seq,
      offerLatest: true,
    };
  const replace =
    input.mode === "first" ||
    input.mode === "reset" ||
    input.mode === "latest" ||
    (input.mode === "refresh" && input.atBottom && !overlaps);
  if (replace)
    return { messages: page, olderCursor: input.nextBefore, newerCursor: input.nextAfter, offerLatest: false };
  if (input.mode === "older")
    return {
      messages: [...fresh(shown), ...shown],
      olderCursor: input.nextBefore,
      newerCursor: input.newerCursor,
      offerLatest: false,
    };
  if (input.mode === "newer")
    return {
      messages: [...shown, ...fresh(shown)],
      olderCursor: input.olderCursor,
      newerCursor: input.nextAfter,
      offerLatest: false,
    };
  const firstSeq = page.length > 0 ? page[0].seq : Number.POSITIVE_INFINITY;
  return {
    messages: [...shown.filter((m) => m.seq < firstSeq), ...page],
    olderCursor: page.length > 0 && shown.some((m) => m.seq < firstSeq) ? input.olderCursor : input.nextBefore,
    newerCursor: input.nextAfter,
    offerLatest: false,
  };
}
