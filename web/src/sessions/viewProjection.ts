import { isRecord } from "../shared/json";
import { deepEqual, normalizeMessage, normalizePart } from "./messages";
import type { Json, QueueEntry, Receipt, ReceiptState, StoreMessage } from "./types";

// The engine's session view (version 1): an authoritative copy of the session's messages, queue and
// receipts, kept in step by snapshot, change, delta and reset frames. Frames can arrive late, twice,
// out of order or not at all; this module decides which to apply, which to hold until their
// predecessor arrives, and when only a fresh snapshot (the last history page) can help.

export const MAX_PENDING_FRAMES = 256;
export const MAX_PENDING_CHARS = 4_194_304;

export type ViewFrameKind = "snapshot" | "change" | "delta" | "reset";

export interface ViewFrame extends Json {
  version: 1;
  boot: string;
  epoch: string;
  revision: number;
  kind: ViewFrameKind;
}

export interface ViewItem {
  message: StoreMessage;
  contentVersion: number;
  ordinal: number;
  streaming: boolean;
}

export interface ViewTerminal {
  revision: number;
  at: number;
  reason: string;
}

interface PendingFrame {
  frame: ViewFrame;
  view: string;
  /** Length of the frame's JSON text, counted once when it is held. */
  chars: number;
}

export interface ViewState {
  boot: string | null;
  epoch: string | null;
  revision: number;
  items: Map<string, ViewItem>;
  /** Item ids by ordinal. */
  order: string[];
  queue: QueueEntry[];
  receipts: Map<string, Receipt>;
  busy: boolean;
  turnStartedAt: number | null;
  terminal: ViewTerminal | null;
  ready: boolean;
  needsSync: boolean;
  wanted: string | null;
  retired: Set<string>;
  pending: PendingFrame[];
  /** Sum of the held frames' JSON lengths, so the bound is checked without stringifying the list. */
  pendingChars: number;
  tombstones: Set<string>;
}

/**
 * What applying a frame did: nothing; a delta the view took in step (rendered on the next frame);
 * only the sync state changed; or the items changed, so the message list is rebuilt now.
 */
export type ViewOutcome =
  { kind: "ignored" } | { kind: "delta"; messageId: string } | { kind: "sync" } | { kind: "rebuild" };

const IGNORED: ViewOutcome = { kind: "ignored" };
const SYNC: ViewOutcome = { kind: "sync" };
const REBUILD: ViewOutcome = { kind: "rebuild" };
const KINDS = new Set<ViewFrameKind>(["snapshot", "change", "delta", "reset"]);
const RECEIPT_STATES = new Set<ReceiptState>(["queued", "admitted", "removed", "lost"]);

export function createViewState(): ViewState {
  return {
    boot: null,
    epoch: null,
    revision: 0,
    items: new Map(),
    order: [],
    queue: [],
    receipts: new Map(),
    busy: false,
    turnStartedAt: null,
    terminal: null,
    ready: false,
    needsSync: false,
    wanted: null,
    retired: new Set(),
    pending: [],
    pendingChars: 0,
    tombstones: new Set(),
  };
}

/** The frame when it is a valid version 1 view frame. */
export function asViewFrame(value: unknown): ViewFrame | undefined {
  if (!isRecord(value) || value.version !== 1) return undefined;
  if (typeof value.boot !== "string" || typeof value.epoch !== "string") return undefined;
  if (!Number.isSafeInteger(value.revision) || (value.revision as number) < 0) return undefined;
  if (!KINDS.has(value.kind as ViewFrameKind)) return undefined;
  return value as ViewFrame;
}

export const viewIdOf = (frame: { boot: string; epoch: string }) => `${frame.boot}/${frame.epoch}`;

export function currentViewId(state: ViewState): string | null {
  return state.boot === null || state.epoch === null ? null : `${state.boot}/${state.epoch}`;
}

const finiteOr = <T>(value: unknown, fallback: T): number | T =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

// --- items in ordinal order -------------------------------------------------------------------

function insertOrdered(state: ViewState, id: string, ordinal: number): void {
  const order = state.order;
  const last = order.length ? state.items.get(order[order.length - 1])! : undefined;
  if (!last || last.ordinal <= ordinal) {
    order.push(id);
    return;
  }
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (state.items.get(order[mid])!.ordinal <= ordinal) lo = mid + 1;
    else hi = mid;
  }
  order.splice(lo, 0, id);
}

function putItem(state: ViewState, id: string, item: ViewItem): void {
  const stored = state.items.get(id);
  if (stored && stored.ordinal === item.ordinal) {
    state.items.set(id, item);
    return;
  }
  if (stored) state.order.splice(state.order.indexOf(id), 1);
  state.items.set(id, item);
  insertOrdered(state, id, item.ordinal);
}

function dropItem(state: ViewState, id: string): void {
  if (!state.items.delete(id)) return;
  state.order.splice(state.order.indexOf(id), 1);
}

// --- merging snapshot and change frames ----------------------------------------------------------

function readItem(raw: unknown): { item: ViewItem; previousMessageId?: string } | undefined {
  if (!isRecord(raw)) return undefined;
  const message = normalizeMessage(raw.message);
  if (!message) return undefined;
  const previous = isRecord(raw.message) ? raw.message.previousMessageId : undefined;
  return {
    item: {
      message,
      contentVersion: finiteOr(raw.contentVersion, 0),
      ordinal: finiteOr(raw.ordinal, 0),
      streaming: raw.streaming === true,
    },
    previousMessageId: typeof previous === "string" && previous ? previous : undefined,
  };
}

function readReceipts(value: unknown): Array<[string, Receipt]> {
  if (!isRecord(value)) return [];
  const out: Array<[string, Receipt]> = [];
  for (const [messageId, raw] of Object.entries(value)) {
    if (!isRecord(raw) || !RECEIPT_STATES.has(raw.state as ReceiptState)) continue;
    const receipt: Receipt = { state: raw.state as ReceiptState };
    if (typeof raw.clientRequestId === "string") receipt.clientRequestId = raw.clientRequestId;
    if (typeof raw.localCompleted === "boolean") receipt.localCompleted = raw.localCompleted;
    if (typeof raw.messageId === "string") receipt.messageId = raw.messageId;
    out.push([messageId, receipt]);
  }
  return out;
}

export function readQueue(value: unknown): QueueEntry[] {
  if (!Array.isArray(value)) return [];
  const out: QueueEntry[] = [];
  for (const raw of value) {
    if (!isRecord(raw) || typeof raw.messageId !== "string" || !raw.messageId) continue;
    const entry: QueueEntry = {
      messageId: raw.messageId,
      text: typeof raw.text === "string" ? raw.text : "",
      timestamp: finiteOr(raw.timestamp, 0),
      queue: raw.queue === "steer" ? "steer" : "followUp",
    };
    if (typeof raw.clientRequestId === "string") entry.clientRequestId = raw.clientRequestId;
    out.push(entry);
  }
  return out;
}

function readTerminal(value: unknown): ViewTerminal | null {
  if (!isRecord(value) || typeof value.reason !== "string") return null;
  return { revision: finiteOr(value.revision, 0), at: finiteOr(value.at, 0), reason: value.reason };
}

function merge(state: ViewState, frame: ViewFrame, authoritative: boolean): void {
  for (const raw of Array.isArray(frame.items) ? frame.items : []) {
    const read = readItem(raw);
    if (!read) continue;
    const { item } = read;
    const id = item.message.id;
    if (state.tombstones.has(id)) continue;
    if (read.previousMessageId !== undefined && read.previousMessageId !== id) {
      dropItem(state, read.previousMessageId);
      state.tombstones.add(read.previousMessageId);
    }
    const stored = state.items.get(id);
    if (stored) {
      if (item.contentVersion < stored.contentVersion) continue;
      // The same content again keeps the stored object, so nothing downstream sees a change.
      if (
        item.contentVersion === stored.contentVersion &&
        item.ordinal === stored.ordinal &&
        item.streaming === stored.streaming &&
        deepEqual(item.message, stored.message)
      )
        continue;
    }
    putItem(state, id, item);
  }
  if (authoritative) {
    for (const id of Array.isArray(frame.removed) ? frame.removed : []) {
      if (typeof id !== "string") continue;
      dropItem(state, id);
      state.tombstones.add(id);
    }
    for (const [messageId, receipt] of readReceipts(frame.receipts)) state.receipts.set(messageId, receipt);
    state.queue = readQueue(frame.queue).filter((entry) => {
      const receipt = state.receipts.get(entry.messageId);
      return !receipt || receipt.state === "queued";
    });
    state.busy = frame.busy === true;
    state.turnStartedAt =
      typeof frame.turnStartedAt === "number" && Number.isFinite(frame.turnStartedAt) ? frame.turnStartedAt : null;
    state.terminal = readTerminal(frame.terminal);
  }
  state.revision = Math.max(state.revision, frame.revision);
  state.ready = true;
  state.needsSync = false;
}

// --- frames waiting for their predecessor --------------------------------------------------------

function hold(state: ViewState, frame: ViewFrame, view: string): void {
  if (state.pending.some((p) => p.view === view && p.frame.revision === frame.revision)) return;
  const chars = JSON.stringify(frame).length;
  const count = state.pending.length + 1;
  // The list's JSON text: the frames' texts, a comma between each two, and the brackets.
  const listChars = state.pendingChars + chars + (count - 1) + 2;
  if (count > MAX_PENDING_FRAMES || listChars > MAX_PENDING_CHARS) {
    state.pending = [];
    state.pendingChars = 0;
    return;
  }
  state.pending.push({ frame, view, chars });
  state.pendingChars += chars;
}

function takePending(state: ViewState, view: string): ViewFrame[] {
  const taken: ViewFrame[] = [];
  const kept: PendingFrame[] = [];
  for (const entry of state.pending) {
    if (entry.view === view) {
      if (entry.frame.revision > state.revision) taken.push(entry.frame);
      state.pendingChars -= entry.chars;
    } else kept.push(entry);
  }
  state.pending = kept;
  return taken.sort((a, b) => a.revision - b.revision);
}

function retire(state: ViewState, view: string): void {
  state.retired.add(view);
  state.pending = state.pending.filter((entry) => {
    if (entry.view !== view) return true;
    state.pendingChars -= entry.chars;
    return false;
  });
}

function startAfresh(state: ViewState, frame: ViewFrame): void {
  const current = currentViewId(state);
  const view = viewIdOf(frame);
  if (current !== null && current !== view) retire(state, current);
  state.boot = frame.boot;
  state.epoch = frame.epoch;
  state.revision = 0;
  state.items = new Map();
  state.order = [];
  state.queue = [];
  state.receipts = new Map();
  state.tombstones = new Set();
  state.ready = false;
}

// --- the four kinds --------------------------------------------------------------------------------

function applyChange(state: ViewState, frame: ViewFrame, view: string): ViewOutcome {
  const current = currentViewId(state);
  if (view === current && frame.revision <= state.revision) return IGNORED;
  if (state.ready && view === current && !state.needsSync && frame.prevRevision === state.revision) {
    merge(state, frame, true);
    return REBUILD;
  }
  hold(state, frame, view);
  state.needsSync = true;
  return SYNC;
}

function applySnapshot(state: ViewState, frame: ViewFrame, view: string, forceFresh: boolean): ViewOutcome {
  if (state.wanted !== null && state.wanted !== view) return IGNORED;
  const fresh = forceFresh || view !== currentViewId(state) || !state.ready;
  if (fresh) startAfresh(state, frame);
  merge(state, frame, fresh || frame.revision >= state.revision);
  if (state.wanted === view) state.wanted = null;
  for (const held of takePending(state, view)) applyChange(state, held, view);
  return REBUILD;
}

function applyDelta(state: ViewState, frame: ViewFrame, view: string): ViewOutcome {
  const current = currentViewId(state);
  if (!state.ready || view !== current || frame.revision > state.revision || state.needsSync) {
    state.needsSync = true;
    if (view !== current) state.wanted = view;
    return SYNC;
  }
  const { messageId, partId, partType, offset, delta, contentVersion } = frame;
  if (typeof messageId !== "string" || typeof partId !== "string" || typeof delta !== "string") return IGNORED;
  if (!Number.isSafeInteger(offset) || (offset as number) < 0 || typeof contentVersion !== "number") return IGNORED;
  const item = state.items.get(messageId);
  if (!item) {
    state.needsSync = true;
    return SYNC;
  }
  if (contentVersion <= item.contentVersion) return IGNORED;
  const parts = item.message.parts;
  const index = parts.findIndex((p) => p.id === partId);
  const shown = index < 0 ? "" : (parts[index].text ?? "");
  const at = offset as number;
  if (at > shown.length) {
    state.needsSync = true;
    return SYNC;
  }
  // What the delta repeats of the shown text must be exactly that text.
  const overlap = Math.min(shown.length - at, delta.length);
  if (overlap > 0 && shown.slice(at, at + overlap) !== delta.slice(0, overlap)) {
    state.needsSync = true;
    return SYNC;
  }
  const tail = overlap > 0 ? delta.slice(overlap) : delta;
  const nextParts = parts.slice();
  if (index < 0)
    nextParts.push({
      ...normalizePart({ id: partId, kind: typeof partType === "string" ? partType : "text" }, parts.length),
      text: tail,
    });
  else if (tail) nextParts[index] = { ...parts[index], text: shown + tail };
  state.items.set(messageId, { ...item, contentVersion, message: { ...item.message, parts: nextParts } });
  return { kind: "delta", messageId };
}

/** Applies one view frame; `forceFresh` makes a snapshot replace the view even when it is the current one. */
export function applyViewFrame(
  state: ViewState,
  frame: ViewFrame,
  options: { forceFresh?: boolean } = {},
): ViewOutcome {
  const view = viewIdOf(frame);
  if (state.retired.has(view)) return IGNORED;
  switch (frame.kind) {
    case "reset":
      if (view === currentViewId(state) && frame.revision <= state.revision) return IGNORED;
      state.needsSync = true;
      state.wanted = view;
      return SYNC;
    case "delta":
      return applyDelta(state, frame, view);
    case "snapshot":
      return applySnapshot(state, frame, view, options.forceFresh === true);
    case "change":
      return applyChange(state, frame, view);
  }
}

/** The terminal's identity: a new one is a new epoch or a new terminal revision. */
export function terminalKey(state: ViewState): string | null {
  return state.terminal ? `${state.epoch}:${state.terminal.revision}` : null;
}
