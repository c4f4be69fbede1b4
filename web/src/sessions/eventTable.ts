import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { EngineEvent } from "./engineEvent";
import { imageRecords, normalizeSubagent, subagentFields, toolFields } from "./engineRecords";
import { metaMakesMarker, metaMarker } from "./historyMarkers";
import { isLocalId, keepIfEqual, messageText, normalizeMessage } from "./messages";
import type { StoreCore } from "./storeCore";
import { applyBusy, clearTurn } from "./turnState";
import type {
  Json,
  Marker,
  QueueEntry,
  StopEpisode,
  StoreMessage,
  SubagentRecord,
  SubagentStatus,
  TerminalReason,
  ToolRecord,
} from "./types";
import { applyViewToStore } from "./viewIntake";
import { asViewFrame, readQueue } from "./viewProjection";

// What each engine event does to a session store. In view mode the view carries messages, queue
// and status, so those events are left to it (except the ones the store makes for itself).

type Handler = (core: StoreCore, event: EngineEvent, data: Json) => void;

export const TOOL_UNFINISHED = "会话终止时工具未到终态";
const TERMINAL_REASONS = new Set<TerminalReason>(["completed", "aborted", "error"]);
const PHASE_RANK: Record<string, number> = { idle: 0, settling: 1, continuing: 2, stopped: 3 };

const text = (value: unknown) => (typeof value === "string" ? value : undefined);
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const when = (core: StoreCore, event: EngineEvent) => event.ts ?? core.now();

function carriedByView(type: string): boolean {
  return (
    type.startsWith("message.") || (type.startsWith("queue.") && type !== "queue.snapshot") || type === "session.status"
  );
}

/** The engine's message in an event: its `message`, or the data itself. */
function eventMessage(data: Json): { message?: StoreMessage; previousMessageId?: string } {
  const raw = isRecord(data.message) ? data.message : data;
  const previous = text(data.previousMessageId) ?? text(raw.previousMessageId);
  return { message: normalizeMessage(raw), previousMessageId: previous };
}

/** The local prompt an engine user message echoes: the one with its request id, else with its text. */
export function unechoedPrompt(
  core: StoreCore,
  echo: StoreMessage,
  skip?: ReadonlySet<string>,
): StoreMessage | undefined {
  let byText: StoreMessage | undefined;
  const text = messageText(echo);
  // Unsettled prompts wait at the end of the list: the search stops at the first settled message.
  for (let i = core.order.length - 1; i >= 0; i--) {
    const id = core.order[i];
    const message = core.messages.get(id);
    if (!message) continue;
    if (!(isLocalId(id) || message.pending || message.failed)) break;
    if (message.id === echo.id || skip?.has(id) || message.role !== "user" || message.heldQueue || message.failed)
      continue;
    if (echo.clientRequestId && message.clientRequestId === echo.clientRequestId) return message;
    // Going backwards, the last match is the oldest prompt with that text.
    if (
      messageText(message) === text &&
      !(echo.clientRequestId && message.clientRequestId && message.clientRequestId !== echo.clientRequestId)
    )
      byText = message;
  }
  return byText;
}

function hasUnsentPrompt(core: StoreCore): boolean {
  for (let i = core.order.length - 1; i >= 0; i--) {
    const message = core.messages.get(core.order[i]);
    if (message && message.id.startsWith("local_") && message.pending && !message.failed && !message.heldQueue)
      return true;
  }
  return false;
}

function setMeta(core: StoreCore, patch: Json): void {
  const [meta, setMetaSignal] = core.s.meta;
  core.rev.meta += 1;
  core.metaPatches.push([core.rev.meta, patch]);
  setMetaSignal(keepIfEqual(meta() ?? undefined, { ...(meta() ?? {}), ...patch }));
}

function errorMarker(core: StoreCore, event: EngineEvent, error: Json): void {
  const messageId = text(error.messageId);
  const id = messageId ? `me_message_${messageId}` : core.nextLiveId("me_");
  core.putMarker({ id, kind: "error", ts: when(core, event), error });
  core.publish();
}

/** A stop episode from the engine replaces the held one only when it is newer. */
export function takeStopEpisode(core: StoreCore, raw: unknown): void {
  if (!isRecord(raw) || !Number.isSafeInteger(raw.epoch) || (raw.epoch as number) < 0) return;
  const count = raw.count === 1 || raw.count === 2 ? raw.count : 0;
  const phase = (["idle", "settling", "continuing", "stopped"] as const).find((p) => p === raw.phase) ?? "idle";
  const next: StopEpisode = { epoch: raw.epoch as number, count, phase };
  if (num(raw.ownerEpoch) !== undefined) next.ownerEpoch = raw.ownerEpoch as number;
  if (text(raw.lastActionId) !== undefined) next.lastActionId = raw.lastActionId as string;
  const [held, setHeld] = core.s.stopEpisode;
  const h = held();
  const newer =
    !h ||
    next.epoch > h.epoch ||
    (next.epoch === h.epoch &&
      (next.count > h.count || (next.count === h.count && PHASE_RANK[next.phase] > PHASE_RANK[h.phase])));
  if (newer) setHeld(next);
}

function setEngineQueue(core: StoreCore, items: readonly QueueEntry[]): void {
  const [queue, setQueue] = core.s.engineQueue;
  setQueue(keepIfEqual(queue(), items));
}

function setQueueCounts(core: StoreCore, data: Json): void {
  const steering = num(data.steering);
  const followUp = num(data.followUp);
  if (steering === undefined && followUp === undefined) return;
  const [counts, setCounts] = core.s.queueCounts;
  setCounts(
    keepIfEqual(counts(), { steering: steering ?? counts().steering, followUp: followUp ?? counts().followUp }),
  );
}

/** A queued prompt left the queue for the turn: no longer pending. */
function dispatched(core: StoreCore, messageId: string): void {
  const message = core.messages.get(messageId);
  if (message?.pending) core.messages.set(messageId, { ...message, pending: false });
}

function setSubagent(core: StoreCore, event: EngineEvent, id: string, patch: Partial<SubagentRecord>): void {
  core.touchSubagent(id);
  const known = core.subagents.get(id);
  const next: SubagentRecord = {
    status: "running",
    ...known,
    ...patch,
    subagentId: id,
    lastEventAt: when(core, event),
  };
  core.subagents.set(id, next);
}

/** A reconcile answer's (or snapshot's) subagents: new ones join, known ones follow when older, missing running ones are done. */
export function applySubagentAnswer(core: StoreCore, list: unknown, asOf: number): void {
  const seen = new Set<string>();
  for (const raw of Array.isArray(list) ? list.filter(isRecord) : []) {
    const answer = normalizeSubagent(raw, asOf);
    if (!answer) continue;
    seen.add(answer.subagentId);
    const known = core.subagents.get(answer.subagentId);
    if (!known) core.subagents.set(answer.subagentId, answer);
    else if (known.lastEventAt < asOf && (known.status === "running") !== (answer.status === "running")) {
      core.subagents.set(answer.subagentId, { ...known, status: answer.status, lastEventAt: asOf });
    }
  }
  for (const id of [...core.subagents.keys()]) {
    const known = core.subagents.get(id)!;
    if (!seen.has(id) && known.status === "running") core.subagents.set(id, { ...known, status: "done" });
  }
}

function interactionMarker(core: StoreCore, kind: "permission" | "question", requestId: string, ts: number): void {
  core.putMarker({ id: `${kind === "permission" ? "mp_" : "mq_"}${requestId}`, kind, ts, requestId });
}

/** Takes a pending permission or question the engine reports (from an event or the pending lists). */
export function noteInteraction(core: StoreCore, kind: "permission" | "question", request: Json, ts: number): boolean {
  const requestId = text(request.requestId) ?? text(request.id);
  if (!requestId || core.interactions.has(requestId)) return false;
  const resolved = core.seenResolutions.get(requestId);
  core.interactions.set(requestId, resolved ? { requestId, kind, request, resolved } : { requestId, kind, request });
  if (!resolved) {
    interactionMarker(core, kind, requestId, ts);
    core.publish();
  }
  return true;
}

function resolveInteraction(core: StoreCore, requestId: string, resolved: Json): void {
  const known = core.interactions.get(requestId);
  if (known) core.interactions.set(requestId, { ...known, resolved });
  else core.seenResolutions.set(requestId, resolved);
}

const HANDLERS: Record<string, Handler> = {
  "session.view": (core, _event, data) => {
    const frame = asViewFrame(isRecord(data.view) ? data.view : data);
    if (frame) applyViewToStore(core, frame);
  },

  "message.start": (core, _event, data) => {
    const { message } = eventMessage(data);
    if (!message) return;
    core.touchMessage(message.id);
    let next: StoreMessage =
      message.role === "assistant" && data.streaming !== false ? { ...message, streaming: true } : message;
    const known = core.messages.get(message.id);
    let at = -1;
    if (!known && message.role === "user") {
      const local = unechoedPrompt(core, message);
      if (local) {
        at = core.order.indexOf(local.id);
        core.order.splice(at, 1);
        core.messages.delete(local.id);
        if (local.localAttachments && !next.localAttachments)
          next = { ...next, localAttachments: local.localAttachments };
      }
    }
    if (known) {
      if (!next.parts.length) next = { ...next, parts: known.parts };
      if (known.localAttachments && !next.localAttachments)
        next = { ...next, localAttachments: known.localAttachments };
      core.messages.set(message.id, keepIfEqual(known, next));
    } else core.insertMessage(next, at >= 0 ? at : undefined);
    if (message.role === "user" && (data.queued === true || data.queue === "steer" || data.queue === "followUp")) {
      const entry: QueueEntry = {
        messageId: message.id,
        text: messageText(message),
        timestamp: message.createdAt,
        queue: data.queue === "steer" ? "steer" : "followUp",
      };
      if (message.clientRequestId) entry.clientRequestId = message.clientRequestId;
      const [queue] = core.s.engineQueue;
      if (!queue().some((q) => q.messageId === message.id)) setEngineQueue(core, [...queue(), entry]);
    }
    if (message.role === "assistant") core.s.sendingSince[1](null);
    core.publish();
    if (hasUnsentPrompt(core)) void core.syncGap(false, "inflight");
  },

  "message.delta": (core, _event, data) => {
    const { messageId, partId, delta } = data;
    if (typeof messageId !== "string" || typeof partId !== "string" || typeof delta !== "string" || !delta) return;
    core.bufferDelta(messageId, partId, text(data.partType) ?? "text", delta);
    core.s.retryBanner[1](null);
  },

  "message.end": (core, _event, data) => {
    core.flushDeltas();
    const { message, previousMessageId } = eventMessage(data);
    if (!message) return;
    core.touchMessage(message.id);
    const final: StoreMessage = { ...message };
    delete final.streaming;
    if (isRecord(data.usage)) final.usage = data.usage;
    if (typeof data.finishReason === "string") final.finishReason = data.finishReason;
    let at = -1;
    if (previousMessageId && previousMessageId !== message.id) {
      const streaming = core.messages.get(previousMessageId);
      if (streaming?.streaming && streaming.createdAt === message.createdAt) {
        // The final message takes the streaming one's place, its tool links and its labels.
        at = core.order.indexOf(previousMessageId);
        core.order.splice(at, 1);
        core.messages.delete(previousMessageId);
        for (const id of [...core.tools.keys()]) {
          const tool = core.tools.get(id)!;
          if (tool.messageId === previousMessageId) core.tools.set(id, { ...tool, messageId: message.id });
        }
        const [labels, setLabels] = core.s.labels;
        if (labels()[previousMessageId]) {
          const { [previousMessageId]: moved, ...rest } = labels();
          setLabels({ ...rest, [message.id]: moved });
        }
      }
    }
    const known = core.messages.get(message.id);
    if (known?.localAttachments && !final.localAttachments) final.localAttachments = known.localAttachments;
    if (known) core.messages.set(message.id, keepIfEqual(known, final));
    else core.insertMessage(final, at >= 0 ? at : undefined);
    core.publish();
    if (final.role === "assistant") {
      core.recordSpeed(final);
      const usage = final.usage;
      if (usage) {
        const [turn, setTurn] = core.s.turnUsage;
        const input = num(usage.inputTokens) ?? 0;
        const output = num(usage.outputTokens) ?? 0;
        setTurn({
          inputTokens: (turn()?.inputTokens ?? 0) + input,
          outputTokens: (turn()?.outputTokens ?? 0) + output,
        });
      }
    }
  },

  "message.removed": (core, _event, data) => {
    const id = text(data.messageId);
    if (!id) return;
    core.messageRev.delete(id);
    core.removedIds.add(id);
    const [queue] = core.s.engineQueue;
    if (queue().some((q) => q.messageId === id))
      setEngineQueue(
        core,
        queue().filter((q) => q.messageId !== id),
      );
    if (core.removeMessage(id)) core.publish();
  },

  "queue.snapshot": (core, event, data) => {
    takeStopEpisode(core, data.stopEpisode);
    if (core.mode === "view") return;
    core.rev.queue += 1;
    core.lastQueueAt = Math.max(core.lastQueueAt, event.ts ?? 0);
    setQueueCounts(core, data);
    if (Array.isArray(data.items)) setEngineQueue(core, readQueue(data.items));
  },

  "queue.lost": (core, _event, data) => {
    const ids = new Set(
      Array.isArray(data.messageIds) ? data.messageIds.filter((id): id is string => typeof id === "string") : [],
    );
    let count = 0;
    for (const id of ids) {
      const message = core.messages.get(id);
      if (!message || message.role !== "user" || !message.pending) continue;
      core.messages.set(id, { ...message, pending: false, failed: true });
      count += 1;
    }
    if (count) core.deps.toast?.(t("session.queue.lost", { count }), "warning");
  },

  "queue.updated": (core, event, data) => {
    if (event.ts !== undefined && event.ts < core.lastQueueAt) return;
    if (event.ts !== undefined) core.lastQueueAt = event.ts;
    core.rev.queue += 1;
    setQueueCounts(core, data);
    const [queue, counts] = [core.s.engineQueue[0], core.s.queueCounts[0]];
    let items = queue();
    const sent = text(data.dispatchedMessageId);
    if (sent) {
      items = items.filter((q) => q.messageId !== sent);
      dispatched(core, sent);
    }
    // Items beyond what the engine still counts have gone to the turn, oldest first.
    const extra = items.length - (counts().steering + counts().followUp);
    if (extra > 0) {
      for (const item of items.slice(0, extra)) dispatched(core, item.messageId);
      items = items.slice(extra);
    }
    setEngineQueue(core, items);
  },

  "session.state": (core, _event, data) => {
    const count = num(data.pendingInteractionCount) ?? 0;
    const title = isRecord(data.pendingInteraction) ? (text(data.pendingInteraction.title) ?? "") : "";
    const [pending, setPending] = core.s.pendingInteraction;
    setPending(keepIfEqual(pending(), { count, title }));
    if (isRecord(data.currentTool) && typeof data.currentTool.toolCallId === "string")
      core.currentInteractionTool = data.currentTool.toolCallId;
    let open = 0;
    for (const interaction of core.interactions.values()) if (!interaction.resolved) open += 1;
    if (count > open) void core.replayPendingInteractions();
  },

  "session.status": (core, event, data) => {
    if (event.ts !== undefined) {
      if (event.ts < core.lastStatusAt) return;
      core.lastStatusAt = event.ts;
    }
    core.rev.busy += 1;
    if (data.status === "busy") {
      applyBusy(core, true, num(data.turnStartedAt));
      return;
    }
    if (data.status !== "idle") return;
    const now = when(core, event);
    core.batch(() => {
      applyBusy(core, false, null);
      clearTurn(core);
      for (const tool of core.tools.values()) {
        if (tool.status !== "running") continue;
        const ended: ToolRecord = { ...tool, status: "error", error: TOOL_UNFINISHED };
        if (tool.startedAt !== undefined) ended.durationMs = Math.max(0, now - tool.startedAt);
        core.tools.set(tool.toolCallId, ended);
      }
    });
    if (core.lastPageOnIdle) {
      core.lastPageOnIdle = false;
      void core.fetchLastPage("messages:last-on-idle");
    }
    if (core.gapPending) void core.syncGap(false, "idle");
    const reason = text(data.reason);
    if (reason === "error" && data.error !== undefined && data.error !== null) {
      const detail = isRecord(data.error) ? data.error : { message: String(data.error) };
      errorMarker(core, event, { ...detail, code: "session.error", retryable: true });
    }
    if (reason && TERMINAL_REASONS.has(reason as TerminalReason)) {
      core.handOffTerminal({ reason: reason as TerminalReason, at: event.ts, source: "status" });
    }
  },

  "session.activity": (core, event, data) => {
    const intent = text(data.intent);
    if (intent === undefined) return;
    if (event.ts !== undefined && core.turnStartedAt !== null && event.ts < core.turnStartedAt) return;
    core.s.activityIntent[1](intent.trim());
  },

  "session.title": (core, _event, data) => {
    const title = text(data.title);
    if (title !== undefined) setMeta(core, { title });
    core.s.titleGenerating[1](data.status === "generating");
  },

  "session.updated": (core, _event, data) => setMeta(core, isRecord(data.session) ? data.session : data),

  "session.error": (core, event, data) => {
    errorMarker(core, event, {
      ...data,
      code: text(data.code) ?? "session.error",
      message: text(data.message) ?? text(data.error) ?? "",
      retryable: data.retryable !== false,
    });
    core.s.sendingSince[1](null);
  },

  "stats.updated": (core, _event, data) => {
    core.rev.stats += 1;
    const [stats, setStats] = core.s.stats;
    setStats(keepIfEqual(stats() ?? undefined, isRecord(data.stats) ? data.stats : data));
  },

  "todo.updated": (core, _event, data) => {
    if (!Array.isArray(data.todos)) return;
    core.rev.todos += 1;
    const [todos, setTodos] = core.s.todos;
    setTodos(keepIfEqual(todos(), data.todos));
  },

  "compaction.start": (core) => core.s.compacting[1](true),
  "compaction.end": (core, event, data) => {
    core.s.compacting[1](false);
    const tond = isRecord(data.tond) ? data.tond : {};
    if (tond.ok === false) return;
    core.putMarker({
      id: core.nextLiveId("mc_"),
      kind: "compaction",
      ts: when(core, event),
      reason: text(data.reason) ?? "manual",
      shortSummary: tond.shortSummary,
      summary: tond.summary,
      tokensBefore: tond.tokensBefore,
      tokensAfter: tond.tokensAfter,
    });
    core.publish();
  },

  "retry.start": (core, _event, data) =>
    core.s.retryBanner[1]({
      attempt: num(data.attempt) ?? 1,
      delayMs: num(data.delayMs) ?? 0,
      error: data.error,
      fromModel: data.fromModel,
      toModel: data.toModel,
    }),
  "retry.end": (core) => core.s.retryBanner[1](null),

  "tool.start": (core, event, data) => {
    const id = text(data.toolCallId);
    if (!id) return;
    core.touchTool(id);
    const record: ToolRecord = { ...core.tools.get(id), ...toolFields(data), toolCallId: id, status: "running" };
    if (record.startedAt === undefined) record.startedAt = when(core, event);
    delete record.result;
    delete record.error;
    let owner = record.messageId ? core.messages.get(record.messageId) : undefined;
    if (!owner) {
      for (let i = core.order.length - 1; i >= 0 && !owner; i--) {
        const message = core.messages.get(core.order[i]);
        if (message?.role === "assistant") owner = message;
      }
    }
    if (owner) record.messageId = owner.id;
    core.tools.set(id, record);
    if (owner && !owner.parts.some((p) => p.kind === "tool" && p.toolCallId === id)) {
      core.messages.set(owner.id, {
        ...owner,
        parts: [...owner.parts, { id: `pt_${id}`, kind: "tool", toolCallId: id }],
      });
    }
  },

  "tool.update": (core, _event, data) => {
    const id = text(data.toolCallId);
    const known = id ? core.tools.get(id) : undefined;
    if (!known) return;
    core.touchTool(known.toolCallId);
    const partial = data.partial;
    let result: unknown = partial;
    if (isRecord(partial)) {
      const content = partial.content;
      result = Array.isArray(content)
        ? content.map((c) => (isRecord(c) && typeof c.text === "string" ? c.text : "")).join("")
        : typeof content === "string"
          ? content
          : partial;
    }
    core.tools.set(known.toolCallId, { ...known, result });
  },

  "tool.end": (core, event, data) => {
    const id = text(data.toolCallId);
    if (!id || (event.sessionId !== undefined && event.sessionId !== core.sessionId)) return;
    core.touchTool(id);
    const known = core.tools.get(id);
    const failed =
      data.status === "error" ||
      data.isError === true ||
      (data.error !== undefined && data.error !== null && data.status !== "success");
    const record: ToolRecord = { ...known, ...toolFields(data), toolCallId: id, status: failed ? "error" : "success" };
    if (failed && (record.error === undefined || record.error === "")) record.error = t("session.tool.failed");
    if (record.durationMs === undefined && record.startedAt !== undefined)
      record.durationMs = Math.max(0, when(core, event) - record.startedAt);
    core.tools.set(id, record);
    if (!known && imageRecords(data.images)) void core.syncGap(false, "tool");
  },

  "commands.updated": (core, _event, data) => {
    if (!Array.isArray(data.commands)) return;
    core.s.commands[1](data.commands);
    const workspace = text(core.s.meta[0]()?.workspace) || core.deps.currentWorkspace?.() || "default";
    core.deps.storage.writeText(`vask:agent-commands:${workspace}`, JSON.stringify(data.commands));
  },

  "command.output": (core, event, data) => {
    core.putMarker({
      id: core.nextLiveId("mcd_"),
      kind: "command",
      ts: when(core, event),
      command: data.command,
      output: data.output,
    });
    core.publish();
  },

  "prompt.settled": (core) => core.s.sendingSince[1](null),
  "config.updated": (core) => void core.refreshSession(),

  "meta.change": (core, event, data) => {
    const raw: Json = { ...data, ts: num(data.ts) ?? event.ts };
    if (!metaMakesMarker(raw)) return;
    const id = text(data.id) ? `mmt_${data.id}` : core.nextLiveId("mmt_");
    core.putMarker(metaMarker(id, raw, when(core, event)));
    core.publish();
  },

  "notice.message": (core, event, data) => {
    const customType = text(data.customType) ?? "custom";
    if (customType.startsWith("irc")) return;
    const marker: Marker = {
      id: core.nextLiveId("mnt_"),
      kind: "notice",
      ts: when(core, event),
      customType,
      content: data.content ?? data.text,
    };
    if (data.attribution !== undefined) marker.attribution = data.attribution;
    if (data.details !== undefined) marker.details = data.details;
    core.putMarker(marker);
    core.publish();
  },

  "subagent.start": (core, event, data) => {
    const id = text(data.subagentId);
    if (id) setSubagent(core, event, id, { ...subagentFields(data), status: "running" });
  },
  "subagent.progress": (core, event, data) => {
    const id = text(data.subagentId);
    if (id) setSubagent(core, event, id, subagentFields(data));
  },
  "subagent.end": (core, event, data) => {
    const id = text(data.subagentId);
    if (!id) return;
    const status: SubagentStatus =
      data.status === "completed"
        ? "done"
        : data.status === "failed"
          ? "error"
          : data.status === "yielded" || data.status === "parked"
            ? data.status
            : "aborted";
    setSubagent(core, event, id, { ...subagentFields(data), status });
  },
  "subagent.state": (core, event, data) => {
    const id = text(data.subagentId);
    const state = data.state ?? data.status;
    if (id && (state === "running" || state === "yielded" || state === "parked"))
      setSubagent(core, event, id, { status: state });
  },
  "subagent.message": (core, event, data) => {
    const id = text(data.subagentId);
    const { message, previousMessageId } = eventMessage(data);
    if (!id || !message) return;
    const list = [...(core.subagentMessages.get(id) ?? [])];
    let at = list.findIndex((m) => m.id === message.id);
    if (at < 0 && previousMessageId) {
      at = list.findIndex((m) => m.id === previousMessageId && m.streaming && m.createdAt === message.createdAt);
    }
    const next = data.phase === "start" || data.phase === "delta" ? { ...message, streaming: true } : message;
    if (at >= 0) list[at] = keepIfEqual(list[at], next);
    else list.push(next);
    core.subagentMessages.set(id, list);
    setSubagent(core, event, id, {});
    if (!next.streaming && next.role === "assistant") core.recordSubagentSpeed(id, next);
  },
  "subagents.snapshot": (core, event, data) =>
    applySubagentAnswer(core, data.subagents, num(data.asOf) ?? when(core, event)),

  "permission.requested": (core, event, data) => {
    noteInteraction(
      core,
      "permission",
      isRecord(data.request) ? { requestId: data.requestId, ...data.request } : data,
      when(core, event),
    );
  },
  "permission.resolved": (core, _event, data) => {
    const id = text(data.requestId);
    if (!id) return;
    resolveInteraction(core, id, { decision: data.decision });
    if (data.decision !== "deny" && core.dropMarker(`mp_${id}`)) core.publish();
  },
  "question.requested": (core, event, data) => {
    const request = isRecord(data.request) ? { requestId: data.requestId, ...data.request } : data;
    const sessionId = text(request.sessionId);
    const id = text(request.requestId) ?? text(request.id);
    if ((sessionId && sessionId !== core.sessionId) || !id || core.seenResolutions.has(id)) return;
    noteInteraction(core, "question", request, when(core, event));
  },
  "question.resolved": (core, _event, data) => {
    const id = text(data.requestId);
    if (!id) return;
    const resolved: Json = { answer: data.answer };
    if (data.selectionPending !== undefined) resolved.selectionPending = data.selectionPending;
    if (data.invalidated !== undefined) resolved.invalidated = data.invalidated;
    resolveInteraction(core, id, resolved);
  },
};
HANDLERS["session.view.delta"] = HANDLERS["session.view"];

/** Applies one event of the session (or one the store made for itself). */
export function applyStoreEvent(core: StoreCore, event: EngineEvent, synthetic = false): void {
  if (core.disposed) return;
  if (!synthetic && core.mode === "view" && carriedByView(event.type)) return;
  const handler = HANDLERS[event.type];
  if (handler) core.batch(() => handler(core, event, event.data));
}
