import type { Json } from "./engineAgentKit.js";
import { type HistoryMessage, type StoredSession, publicMessage, queueItems } from "./engineHistory.js";

// The session view projection (version 1): a history page carries a snapshot of its own items; the
// streams carry change frames (the items that changed, one revision each) and delta frames (text
// appended to one part, at the current revision). A client that applies the frames in order holds
// what a later page's snapshot holds. A view is named by the engine's boot and the session's epoch.

const RECEIPTS_KEPT = 200;

function item(s: StoredSession, m: HistoryMessage): Json {
  return {
    message: publicMessage(m),
    contentVersion: m.contentVersion,
    ordinal: s.messages.indexOf(m),
    streaming: m.streaming === true,
  };
}

function receipts(s: StoredSession): Json {
  const entries = Object.entries(s.receipts);
  return Object.fromEntries(entries.slice(Math.max(0, entries.length - RECEIPTS_KEPT)));
}

function header(s: StoredSession, boot: string, kind: string): Json {
  return { version: 1, kind, boot, epoch: String(s.epoch), revision: s.revision };
}

function state(s: StoredSession): Json {
  return {
    receipts: receipts(s),
    queue: queueItems(s),
    busy: s.status === "busy",
    turnStartedAt: s.turnStartedAt,
    terminal: s.terminal,
  };
}

export function snapshotFrame(s: StoredSession, boot: string, messages: HistoryMessage[]): Json {
  return { ...header(s, boot, "snapshot"), items: messages.map((m) => item(s, m)), removed: [], ...state(s) };
}

/** Raises the revision: call once per change, after the session holds the changed state. */
export function changeFrame(s: StoredSession, boot: string, changed: HistoryMessage[], removed: string[] = []): Json {
  const prevRevision = s.revision;
  s.revision += 1;
  return { ...header(s, boot, "change"), prevRevision, items: changed.map((m) => item(s, m)), removed, ...state(s) };
}

export function deltaFrame(
  s: StoredSession,
  boot: string,
  m: HistoryMessage,
  partId: string,
  partType: string,
  offset: number,
  delta: string,
): Json {
  return {
    ...header(s, boot, "delta"),
    messageId: m.id,
    partId,
    partType,
    offset,
    delta,
    contentVersion: m.contentVersion,
  };
}

/** Names the session's (new) view, so a client drops what it holds and loads it afresh. */
export function resetFrame(s: StoredSession, boot: string): Json {
  return header(s, boot, "reset");
}
