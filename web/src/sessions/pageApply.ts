import { isRecord } from "../shared/json";
import { normalizeSubagent, normalizeTool, readLabels, recordList } from "./engineRecords";
import { addHistoryMarkers, replaceHistoryMarkers } from "./historyMarkers";
import { unechoedPrompt } from "./eventTable";
import { isLocalId, isLongerLocally, keepIfEqual, normalizeMessage } from "./messages";
import type { StoreCore } from "./storeCore";
import type { Json, StoreMessage } from "./types";
import { applyViewToStore } from "./viewIntake";
import { asViewFrame } from "./viewProjection";

// History pages into the store. A page with a view is the view's snapshot; without one (and with
// no view yet) the store rebuilds its message list from the page in message-event mode, keeping
// what events changed while the page was on its way and the prompts the engine has not echoed yet.

export interface PageContext {
  /** The store's event counter when the request started. */
  requestRev: number;
  /** Keep messages the page's span lacks (they are only missing from this answer). */
  keepMissing?: boolean;
  /** Replace the view even when the page's is the current one (re-paging after a stale cursor). */
  forceFresh?: boolean;
}

const hasMore = (page: Json) => typeof page.nextCursor === "string" && page.nextCursor !== "";

function pageMessages(page: Json): StoreMessage[] {
  const out: StoreMessage[] = [];
  for (const raw of Array.isArray(page.messages) ? page.messages : []) {
    const message = normalizeMessage(raw);
    if (message) out.push(message);
  }
  return out;
}

/**
 * The page's tool calls, subagents and labels; with `replace`, what the page lacks goes unless still
 * in use. A tool or subagent that had an event since the request (`requestRev`) keeps what that
 * event said.
 */
export function mergePageRecords(core: StoreCore, page: Json, replace: boolean, requestRev: number): void {
  const tools = new Set<string>();
  for (const raw of recordList(page.tools)) {
    const tool = normalizeTool(raw);
    if (!tool) continue;
    tools.add(tool.toolCallId);
    if ((core.toolRev.get(tool.toolCallId) ?? 0) > requestRev) continue;
    core.tools.set(tool.toolCallId, keepIfEqual(core.tools.get(tool.toolCallId), tool));
  }
  const subagents = new Set<string>();
  const now = core.now();
  for (const raw of recordList(page.subagents)) {
    const subagent = normalizeSubagent(raw, now);
    if (!subagent) continue;
    subagents.add(subagent.subagentId);
    if ((core.subagentRev.get(subagent.subagentId) ?? 0) > requestRev) continue;
    const known = core.subagents.get(subagent.subagentId);
    core.subagents.set(
      subagent.subagentId,
      keepIfEqual(known, known ? { ...subagent, lastEventAt: known.lastEventAt, speed: known.speed } : subagent),
    );
  }
  if (isRecord(page.labels)) {
    const labels = readLabels(page.labels);
    const [current, setLabels] = core.s.labels;
    setLabels(keepIfEqual(current(), replace ? labels : { ...current(), ...labels }));
  }
  if (!replace) return;
  for (const id of [...core.tools.keys()]) {
    if (tools.has(id)) continue;
    const tool = core.tools.get(id)!;
    const owner = tool.messageId ? core.messages.get(tool.messageId) : undefined;
    if (tool.status !== "running" && !owner?.parts.some((p) => p.toolCallId === id)) core.tools.delete(id);
  }
  for (const id of [...core.subagents.keys()]) {
    if (subagents.has(id)) continue;
    const subagent = core.subagents.get(id)!;
    const parent = subagent.parentToolCallId !== undefined && core.tools.has(subagent.parentToolCallId);
    if (subagent.status !== "running" && !parent) core.subagents.delete(id);
  }
}

/** Messages ordered by creation time, `extra` placed among `base` (both already in order). */
function placeByTime(base: StoreMessage[], extra: StoreMessage[]): StoreMessage[] {
  if (extra.length === 0) return base;
  const out: StoreMessage[] = [];
  let e = 0;
  for (const message of base) {
    while (e < extra.length && extra[e].createdAt < message.createdAt) out.push(extra[e++]);
    out.push(message);
  }
  while (e < extra.length) out.push(extra[e++]);
  return out;
}

function applyEventsPage(core: StoreCore, page: Json, context: PageContext): void {
  const engine = pageMessages(page);
  const more = hasMore(page);
  // The span the page covers: from its first message on, or everything when nothing is older.
  const since = more && engine.length ? Math.min(...engine.map((m) => m.createdAt)) : undefined;
  const inPage = new Set(engine.map((m) => m.id));

  // 1. The engine's copies, unless the local one changed since the request or holds more text.
  const taken: StoreMessage[] = [];
  const fromEngine: boolean[] = [];
  for (const message of engine) {
    if (core.removedIds.has(message.id)) continue;
    const local = core.messages.get(message.id);
    if (local && ((core.messageRev.get(message.id) ?? 0) > context.requestRev || isLongerLocally(local, message))) {
      taken.push(local);
      fromEngine.push(false);
      continue;
    }
    taken.push(
      local?.localAttachments && !message.localAttachments
        ? { ...message, localAttachments: local.localAttachments }
        : message,
    );
    fromEngine.push(true);
  }

  // 2. Each echoed prompt takes the place of its local copy (same request id, else same text).
  const consumed = new Set<string>(inPage);
  for (let i = 0; i < taken.length; i++) {
    const message = taken[i];
    if (fromEngine[i] && message.role === "user") {
      const local = unechoedPrompt(core, message, consumed);
      if (local) {
        consumed.add(local.id);
        if (local.localAttachments && !message.localAttachments)
          taken[i] = { ...message, localAttachments: local.localAttachments };
      }
    }
    taken[i] = keepIfEqual(core.messages.get(taken[i].id), taken[i]);
  }

  // 3 and 4. Older messages stay ahead; missing ones survive when changed since the request (or
  // when asked to); unechoed prompts follow, then failed ones.
  const older: string[] = [];
  const survivors: StoreMessage[] = [];
  const waiting: string[] = [];
  const failed: string[] = [];
  for (const id of core.order) {
    if (inPage.has(id) || consumed.has(id)) continue;
    const message = core.messages.get(id);
    if (!message) continue;
    if (message.failed && message.role === "user") failed.push(id);
    else if (isLocalId(id) || message.pending) waiting.push(id);
    else if (core.removedIds.has(id)) continue;
    else if (since !== undefined && message.createdAt < since) older.push(id);
    else if ((core.messageRev.get(id) ?? 0) > context.requestRev || context.keepMissing) survivors.push(message);
  }
  const next = older;
  for (const message of placeByTime(taken, survivors)) {
    core.messages.set(message.id, message);
    next.push(message.id);
  }
  next.push(...waiting, ...failed);
  replaceHistoryMarkers(core, page, since);
  core.setOrder(next);
  // 5. Records the page lacks go once nothing refers to them.
  mergePageRecords(core, page, true, context.requestRev);
  // 6. A busy page may already miss the turn's end: the next idle status asks again.
  if (page.busy === true && more) core.lastPageOnIdle = true;
}

/** Applies a page of the newest history (or the pages of a re-paging, joined). */
export function applyHistoryPage(core: StoreCore, page: Json, context: PageContext): void {
  const frame = asViewFrame(page.view);
  core.batch(() => {
    if (frame) {
      core.mode = "view";
      addHistoryMarkers(core, page);
      mergePageRecords(core, page, false, context.requestRev);
      applyViewToStore(core, frame, { forceFresh: context.forceFresh });
      return;
    }
    if (core.view.ready) {
      // A view is in use: the page's messages are the view's business.
      addHistoryMarkers(core, page);
      mergePageRecords(core, page, false, context.requestRev);
      core.publish();
      return;
    }
    core.mode = "events";
    applyEventsPage(core, page, context);
  });
}

/** The messages after a known one (a gap sync): each merged unless it changed here since the request. */
export function mergeAfterPage(core: StoreCore, page: Json, requestRev: number): void {
  core.batch(() => {
    for (const message of pageMessages(page)) {
      if (core.removedIds.has(message.id)) continue;
      const local = core.messages.get(message.id);
      if (local && (core.messageRev.get(message.id) ?? 0) > requestRev) continue;
      if (local) {
        const next =
          local.localAttachments && !message.localAttachments
            ? { ...message, localAttachments: local.localAttachments }
            : message;
        core.messages.set(message.id, keepIfEqual(local, next));
        continue;
      }
      // A prompt sent while the request was out may be echoed in its answer.
      const prompt = message.role === "user" ? unechoedPrompt(core, message) : undefined;
      if (!prompt) {
        core.insertMessage(message);
        continue;
      }
      const at = core.order.indexOf(prompt.id);
      core.order.splice(at, 1);
      core.messages.delete(prompt.id);
      const attachments = prompt.localAttachments && !message.localAttachments;
      core.insertMessage(attachments ? { ...message, localAttachments: prompt.localAttachments } : message, at);
    }
    addHistoryMarkers(core, page);
    mergePageRecords(core, page, false, requestRev);
    core.publish();
  });
}

/** An older page without a view: its unseen messages go before the timeline. */
export function prependOlderPage(core: StoreCore, page: Json, requestRev: number): void {
  core.batch(() => {
    const unseen = pageMessages(page).filter((m) => !core.messages.has(m.id) && !core.removedIds.has(m.id));
    for (const message of unseen) core.messages.set(message.id, message);
    core.order = [...unseen.map((m) => m.id), ...core.order];
    addHistoryMarkers(core, page);
    mergePageRecords(core, page, false, requestRev);
    core.publish();
  });
}
