import { HttpError } from "../service.js";
import type { Json } from "./engineAgentKit.js";

// A session's history as the engine keeps it: messages made of parts, the tool calls and subagents
// they refer to, and markers that sit between messages (compactions, model changes, notices...).
// Pages run newest last. A cursor names where an older page ends, in one history epoch: anything
// that reshapes the history (compaction, rollback, removal, a control action) starts a new epoch,
// and an older cursor then answers 409 "stale_cursor".

export type PartKind =
  "text" | "thinking" | "tool" | "image" | "attachment" | "compaction" | "command" | "redactedThinking" | "fallback";

export interface Part {
  id: string;
  kind: PartKind;
  text?: string;
  startedAt?: number;
  endedAt?: number;
  toolCallId?: string;
  [key: string]: unknown;
}

export interface HistoryMessage {
  id: string;
  role: "user" | "assistant" | "system";
  createdAt: number;
  parts: Part[];
  clientRequestId?: string;
  steering?: boolean;
  usage?: { inputTokens: number; outputTokens: number };
  finishReason?: string;
  /** Bumped on every change of the message; the view projection's `contentVersion`. */
  contentVersion: number;
  streaming?: boolean;
}

export interface ToolRecord {
  toolCallId: string;
  tool: string;
  title: string;
  args: Json;
  startedAt: number;
  messageId: string;
  status: "running" | "success" | "error";
  result?: unknown;
  error?: string;
  durationMs?: number;
  todoSnapshot?: Json;
  images?: Json[];
  tond?: Json;
}

export type SubagentStatus = "running" | "yielded" | "parked" | "done" | "error" | "aborted";

export interface SubagentRecord {
  subagentId: string;
  parentToolCallId: string;
  status: SubagentStatus;
  task: string;
  role: string;
  model: string;
  lastText: string;
  recentTools: string[];
  toolCount: number;
  tokens: number;
  contextTokens: number;
  currentTool: string | null;
  cost: number;
  durationMs: number;
  summary: string;
  startedAt: number;
  messages: HistoryMessage[];
}

export type MarkerKind = "compaction" | "meta" | "notice" | "ttsr" | "branch" | "fallback";

/** A timeline entry between messages: `position` is the number of messages before it. */
export interface HistoryMarker {
  id: string;
  kind: MarkerKind;
  ts: number;
  position: number;
  [key: string]: unknown;
}

export interface QueueItem {
  messageId: string;
  text: string;
  timestamp: number;
  clientRequestId: string;
  queue: "steer" | "followUp";
  attachments?: Json[];
}

export interface Receipt {
  clientRequestId: string;
  state: "queued" | "admitted" | "removed" | "lost";
  localCompleted: boolean;
  messageId: string;
}

export interface StopEpisode {
  epoch: number;
  ownerEpoch?: number;
  count: number;
  phase: "idle" | "settling" | "continuing" | "stopped";
  lastActionId?: string;
}

export interface Terminal {
  reason: "completed" | "aborted" | "error";
  at: number;
  tondErrorType?: string;
}

export interface Stats {
  inputTokens: number;
  outputTokens: number;
  cost: number;
  contextUsed: number;
  contextLimit: number;
}

export interface StoredSession {
  id: string;
  title: string;
  workspace: string;
  createdAt: number;
  updatedAt: number;
  status: "idle" | "busy";
  model: { providerId: string; modelId: string };
  thinkingLevel: string;
  labels: string[];
  archived?: boolean;
  stats: Stats;
  turnStartedAt: number | null;
  lastTerminal: Terminal | null;
  messages: HistoryMessage[];
  tools: Record<string, ToolRecord>;
  subagents: Record<string, SubagentRecord>;
  markers: HistoryMarker[];
  /** Labels of messages and tool calls (target id -> labels). */
  targetLabels: Record<string, string[]>;
  todos: Json[];
  queue: QueueItem[];
  receipts: Record<string, Receipt>;
  stopEpisode: StopEpisode;
  /** The view projection's epoch: a new one starts with compaction and rollback. */
  epoch: number;
  /** The cursors' epoch: every reshaping of the history starts a new one. */
  historyEpoch: number;
  revision: number;
  /** The view's last terminal and the revision that carried it. */
  terminal: { revision: number; at: number; reason: string } | null;
  /** Numbers this session's ids, so a script gives the same ids in the same order. */
  serial: number;
  /** Questions and permission requests left open by an earlier run, held until answered. */
  openRequests?: OpenRequest[];
}

export interface OpenRequest {
  kind: "permission" | "question";
  request: Json;
}

export const DEFAULT_TITLE = "新会话";
export const DEFAULT_MODEL = { providerId: "rivivu", modelId: "rivivu-pro" };
export const CONTEXT_LIMIT = 200_000;
export const THINKING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max"];

export function newSession(
  id: string,
  workspace: string,
  now: number,
  fields: Partial<StoredSession> = {},
): StoredSession {
  return {
    id,
    title: DEFAULT_TITLE,
    workspace,
    createdAt: now,
    updatedAt: now,
    status: "idle",
    model: { ...DEFAULT_MODEL },
    thinkingLevel: "medium",
    labels: [],
    stats: { inputTokens: 0, outputTokens: 0, cost: 0, contextUsed: 0, contextLimit: CONTEXT_LIMIT },
    turnStartedAt: null,
    lastTerminal: null,
    messages: [],
    tools: {},
    subagents: {},
    markers: [],
    targetLabels: {},
    todos: [],
    queue: [],
    receipts: {},
    stopEpisode: { epoch: 0, count: 0, phase: "idle" },
    epoch: 1,
    historyEpoch: 1,
    revision: 0,
    terminal: null,
    serial: 0,
    ...fields,
  };
}

/** The next id of a kind in this session ("msg", "call", "perm"...): unique across sessions. */
export function nextId(s: StoredSession, kind: string): string {
  s.serial += 1;
  return `${kind}_${s.id.replace(/^ses_/, "")}_${s.serial}`;
}

/** A message as the engine answers it (its bookkeeping left out). */
export function publicMessage(m: HistoryMessage): Json {
  const { contentVersion: _version, streaming: _streaming, ...rest } = m;
  return rest;
}

/** The session record: the workspace shape of a listed session, with stats and the last terminal. */
export function summary(s: StoredSession): Json {
  return {
    id: s.id,
    title: s.title,
    workspace: s.workspace,
    createdAt: s.createdAt,
    updatedAt: s.updatedAt,
    status: s.status,
    model: s.model,
    thinkingLevel: s.thinkingLevel,
    messageCount: s.messages.length,
    labels: s.labels,
    stats: s.stats,
    contextUsed: s.stats.contextUsed,
    contextLimit: s.stats.contextLimit,
    turnStartedAt: s.turnStartedAt,
    lastTerminal: s.lastTerminal,
    ...(s.archived ? { archived: true } : {}),
  };
}

/** One character in four counts as a token, except CJK characters, which count one each. */
export function estimateTokens(text: string): number {
  let wide = 0;
  let other = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0;
    if ((c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef)) wide += 1;
    else other += 1;
  }
  return wide + Math.ceil(other / 4);
}

export function messageText(m: HistoryMessage): string {
  return m.parts
    .filter((p) => p.kind === "text")
    .map((p) => p.text ?? "")
    .join("");
}

/** What pages are cut from: a session's messages, or a subagent's. */
export interface Paged {
  id: string;
  historyEpoch: number;
  messages: HistoryMessage[];
}

// Cursors are opaque to the interface: the session, the history epoch and an index.
export function encodeCursor(s: Paged, index: number): string {
  return Buffer.from(JSON.stringify([s.id, s.historyEpoch, index])).toString("base64url");
}

function decodeCursor(s: Paged, cursor: string): number {
  let decoded: unknown;
  try {
    decoded = JSON.parse(Buffer.from(cursor, "base64url").toString("utf8"));
  } catch {
    decoded = undefined;
  }
  if (!Array.isArray(decoded) || decoded.length !== 3 || !Number.isSafeInteger(decoded[2]))
    throw new HttpError(400, "cursor is not one of ours", "invalid_cursor");
  const [id, epoch, index] = decoded as [unknown, unknown, number];
  if (id !== s.id || epoch !== s.historyEpoch || index < 0 || index > s.messages.length)
    throw new HttpError(409, "the history changed since this cursor was made", "stale_cursor");
  return index;
}

export const PAGE_LIMIT = 50;
export const MAX_PAGE_LIMIT = 200;

export interface PageRange {
  start: number;
  end: number;
  /** Pages after a known message take the markers at their lower edge too. */
  after: boolean;
}

/** Which messages a page request covers; throws the engine's 400 or 409 answers. */
export function pageRange(s: Paged, query: URLSearchParams): PageRange {
  const raw = Number(query.get("limit"));
  const limit = Number.isSafeInteger(raw) && raw > 0 ? Math.min(MAX_PAGE_LIMIT, raw) : PAGE_LIMIT;
  const after = query.get("after");
  if (after) {
    const at = s.messages.findIndex((m) => m.id === after);
    if (at < 0) throw new HttpError(409, "the message is no longer in the history", "stale_cursor");
    return { start: at + 1, end: Math.min(s.messages.length, at + 1 + limit), after: true };
  }
  const cursor = query.get("cursor");
  const end = cursor ? decodeCursor(s, cursor) : s.messages.length;
  return { start: Math.max(0, end - limit), end, after: false };
}

const MARKER_KEYS: Record<MarkerKind, string> = {
  compaction: "compactions",
  meta: "meta",
  notice: "notices",
  ttsr: "ttsr",
  branch: "branchSummaries",
  fallback: "fallbacks",
};

/**
 * The page's messages with what they refer to: their tool calls, those calls' subagents, the
 * labels of both, and the markers between them. A marker belongs to the page whose last message
 * precedes it, so each marker comes in exactly one page of a full walk back.
 */
export function pageContent(s: StoredSession, range: PageRange): Json {
  const messages = s.messages.slice(range.start, range.end);
  const toolIds = messages.flatMap((m) =>
    m.parts.filter((p) => p.kind === "tool" && p.toolCallId).map((p) => p.toolCallId as string),
  );
  const tools = toolIds.map((id) => s.tools[id]).filter((t): t is ToolRecord => !!t);
  const subagents = Object.values(s.subagents)
    .filter((a) => toolIds.includes(a.parentToolCallId))
    .map(subagentRecord);
  const labels: Record<string, string[]> = {};
  for (const id of [...messages.map((m) => m.id), ...toolIds]) if (s.targetLabels[id]) labels[id] = s.targetLabels[id];
  const lower = range.after ? range.start : range.start === 0 ? 0 : range.start + 1;
  const markers = s.markers.filter((m) => m.position >= lower && m.position <= range.end);
  const grouped: Record<string, Json[]> = Object.fromEntries(Object.values(MARKER_KEYS).map((k) => [k, []]));
  for (const { kind, position: _position, ...marker } of markers) grouped[MARKER_KEYS[kind]].push(marker);
  return { messages: messages.map(publicMessage), tools, subagents, labels, ...grouped };
}

/** A subagent as listed (its messages have their own pages). */
export function subagentRecord(a: SubagentRecord): Json {
  const { messages: _messages, ...rest } = a;
  return rest;
}

export function queueCounts(s: StoredSession): { steering: number; followUp: number } {
  return {
    steering: s.queue.filter((q) => q.queue === "steer").length,
    followUp: s.queue.filter((q) => q.queue === "followUp").length,
  };
}

export function queueItems(s: StoredSession): Json[] {
  return s.queue.map(({ messageId, text, timestamp, clientRequestId, queue }) => ({
    messageId,
    text,
    timestamp,
    clientRequestId,
    queue,
  }));
}
