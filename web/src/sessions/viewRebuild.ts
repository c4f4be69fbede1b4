import { deepEqual, isLocalId, keepIfEqual } from "./messages";
import type { StoreCore } from "./storeCore";
import type { MessagePart, QueueEntry, Receipt, StoreMessage } from "./types";
import type { ViewItem } from "./viewProjection";

// The message list in view mode is the view's: its items in ordinal order, its queue as pending
// prompts, and the prompts of this window that the view does not show yet, settled by their
// receipts. An item that did not change since the last build keeps its message object, so a
// rebuild of a long session creates nothing for the messages it did not touch.

const built = new WeakMap<ViewItem, StoreMessage>();

function hasImages(message: StoreMessage): boolean {
  return message.parts.some((p) => p.kind === "image");
}

/** The store's message for a view item, keeping the previous object when nothing changed. */
export function messageFromItem(core: StoreCore, item: ViewItem, previous: StoreMessage | undefined): StoreMessage {
  const cached = built.get(item);
  if (cached && cached === previous) return cached;
  const now = core.now();
  const before = previous?.parts;
  const parts: MessagePart[] = item.message.parts.map((part) => {
    const old = before?.find((p) => p.id === part.id);
    let next = part;
    const startedAt = part.startedAt ?? old?.startedAt;
    if (startedAt !== undefined && startedAt !== part.startedAt) next = { ...next, startedAt };
    if (
      (part.kind === "text" || part.kind === "thinking") &&
      part.text &&
      next.startedAt === undefined &&
      item.streaming
    ) {
      next = { ...next, startedAt: now };
    }
    if (part.kind === "thinking" && !item.streaming && next.endedAt === undefined) {
      next = { ...next, endedAt: old?.endedAt ?? now };
    }
    return next;
  });
  const message: StoreMessage = { ...item.message, parts };
  if (item.streaming) message.streaming = true;
  else delete message.streaming;
  if (previous?.localAttachments && !message.localAttachments) message.localAttachments = previous.localAttachments;
  const result = keepIfEqual(previous, message);
  built.set(item, result);
  return result;
}

function queuedMessage(entry: QueueEntry, previous: StoreMessage | undefined): StoreMessage {
  const message: StoreMessage = {
    id: entry.messageId,
    role: "user",
    createdAt: entry.timestamp,
    parts: [{ id: "p_0", kind: "text", text: entry.text }],
    pending: true,
  };
  if (entry.queue === "steer") message.steering = true;
  if (entry.clientRequestId) message.clientRequestId = entry.clientRequestId;
  if (previous?.localAttachments) message.localAttachments = previous.localAttachments;
  return keepIfEqual(previous, message);
}

/** Rebuilds the message list from the view now. */
export function rebuildFromView(core: StoreCore): void {
  const view = core.view;
  const next: string[] = [];
  for (const id of view.order) {
    const item = view.items.get(id)!;
    core.messages.set(id, messageFromItem(core, item, core.messages.get(id)));
    next.push(id);
  }
  const byRequest = new Map<string, Receipt>();
  for (const receipt of view.receipts.values())
    if (receipt.clientRequestId) byRequest.set(receipt.clientRequestId, receipt);
  const queuedRequests = new Set<string>();
  const queued = new Set<string>();
  for (const entry of view.queue) {
    if (view.items.has(entry.messageId)) continue;
    core.everQueued.add(entry.messageId);
    if (entry.clientRequestId) queuedRequests.add(entry.clientRequestId);
    core.messages.set(entry.messageId, queuedMessage(entry, core.messages.get(entry.messageId)));
    queued.add(entry.messageId);
    next.push(entry.messageId);
  }

  // This window's prompts (and once-queued ones) the view does not show.
  const waiting: StoreMessage[] = [];
  const failed: StoreMessage[] = [];
  for (const id of core.order) {
    if (view.items.has(id) || queued.has(id)) continue;
    const message = core.messages.get(id);
    if (!message) continue;
    if (!isLocalId(id)) {
      if (core.everQueued.has(id) && message.clientRequestId && core.sentRequestIds.has(message.clientRequestId)) {
        waiting.push(message.acceptanceUnknown ? message : { ...message, acceptanceUnknown: true });
      }
      continue;
    }
    if (message.heldQueue || message.failed) {
      (message.failed ? failed : waiting).push(message);
      continue;
    }
    const receipt = message.clientRequestId ? byRequest.get(message.clientRequestId) : undefined;
    if (receipt?.state === "admitted" || receipt?.state === "removed") {
      const admitted =
        receipt.state === "admitted" && receipt.messageId ? core.messages.get(receipt.messageId) : undefined;
      if (admitted && message.localAttachments && !admitted.localAttachments && !hasImages(admitted)) {
        core.messages.set(admitted.id, { ...admitted, localAttachments: message.localAttachments });
      }
      continue;
    }
    if (receipt?.state === "lost") {
      failed.push({ ...message, failed: true, pending: false });
      continue;
    }
    if (message.clientRequestId && queuedRequests.has(message.clientRequestId)) continue;
    waiting.push(message);
  }
  for (const message of [...waiting, ...failed]) {
    core.messages.set(message.id, message);
    next.push(message.id);
  }
  const counts = { steering: 0, followUp: 0 };
  for (const entry of view.queue) counts[entry.queue === "steer" ? "steering" : "followUp"] += 1;
  const [queueCounts, setQueueCounts] = core.s.queueCounts;
  if (queueCounts().steering !== counts.steering || queueCounts().followUp !== counts.followUp) setQueueCounts(counts);
  const [engineQueue, setEngineQueue] = core.s.engineQueue;
  if (!deepEqual(engineQueue(), view.queue)) setEngineQueue(view.queue);
  core.setOrder(next);
}

/** Renders one item whose text grew by deltas the view took in step. */
export function renderViewItem(core: StoreCore, messageId: string): void {
  const item = core.view.items.get(messageId);
  if (!item) return;
  core.messages.set(messageId, messageFromItem(core, item, core.messages.get(messageId)));
}
