// The records a session store keeps: messages with their parts, timeline markers, tool calls,
// subagents and pending interactions, as the transcript and the session actions read them.

export type Json = Record<string, unknown>;

export type PartKind =
  "text" | "thinking" | "image" | "attachment" | "tool" | "compaction" | "command" | "redactedThinking" | "fallback";

export interface AttachmentRecord {
  mime: string;
  path: string;
  name: string;
  size: number;
  sha256: string;
  assetId: string;
  url: string;
}

export interface MessagePart {
  id: string;
  kind: PartKind;
  /** text and thinking */
  text?: string;
  startedAt?: number;
  /** thinking only */
  endedAt?: number;
  /** image and attachment */
  attachment?: AttachmentRecord;
  /** tool */
  toolCallId?: string;
  /** compaction */
  compactionReason?: string;
  shortSummary?: string;
  summary?: string;
  tokensBefore?: number;
  /** command */
  command?: string;
  /** fallback: what the engine called the part, and what it held */
  label?: string;
  data?: unknown;
}

export type MessageRole = "user" | "assistant" | "system";

export interface StoreMessage {
  /** The engine's id, "local_…" for an optimistic prompt, "q_…" for a held queue item. */
  id: string;
  role: MessageRole;
  createdAt: number;
  parts: readonly MessagePart[];
  pending?: boolean;
  failed?: boolean;
  failReason?: string;
  streaming?: boolean;
  steering?: boolean;
  heldQueue?: boolean;
  acceptanceUnknown?: boolean;
  synthetic?: boolean;
  developer?: boolean;
  attribution?: string;
  displayText?: string;
  displaySource?: string;
  clientRequestId?: string;
  localAttachments?: readonly unknown[];
  usage?: Json;
  finishReason?: string;
  /** The provider and model that produced an assistant message, when the engine says. */
  model?: { providerId: string; modelId: string };
}

export type MarkerKind =
  "error" | "permission" | "question" | "compaction" | "command" | "meta" | "notice" | "ttsr" | "branch" | "fallback";

export interface Marker extends Json {
  id: string;
  kind: MarkerKind;
  ts: number;
}

export type ToolStatus = "running" | "success" | "error";

export interface ToolRecord {
  toolCallId: string;
  tool?: string;
  title?: string;
  args?: unknown;
  startedAt?: number;
  messageId?: string;
  status: ToolStatus;
  result?: unknown;
  error?: unknown;
  durationMs?: number;
  todoSnapshot?: unknown;
  images?: readonly AttachmentRecord[];
  fileChanges?: unknown;
}

export type SubagentStatus = "running" | "yielded" | "parked" | "done" | "error" | "aborted";

export interface SubagentRecord {
  subagentId: string;
  status: SubagentStatus;
  task?: string;
  model?: unknown;
  lastText?: string;
  recentTools?: unknown;
  toolCount?: number;
  tokens?: number;
  contextTokens?: number;
  currentTool?: string;
  currentToolDetail?: string;
  cost?: number;
  durationMs?: number;
  summary?: string;
  parentToolCallId?: string;
  /** When the store last heard of it (event time, else its own clock). */
  lastEventAt: number;
  /** Output speed of its last message, tokens per minute. */
  speed?: number;
}

export interface InteractionRecord {
  requestId: string;
  kind: "permission" | "question";
  request: Json;
  resolved?: Json;
  selectionSubmission?: unknown;
}

export type TimelineEntry = { readonly type: "message" | "marker"; readonly id: string };

export interface QueueEntry {
  messageId: string;
  text: string;
  timestamp: number;
  clientRequestId?: string;
  queue: "steer" | "followUp";
}

export type ReceiptState = "queued" | "admitted" | "removed" | "lost";

export interface Receipt {
  clientRequestId?: string;
  state: ReceiptState;
  localCompleted?: boolean;
  messageId?: string;
}

export interface StopEpisode {
  epoch: number;
  ownerEpoch?: number;
  count: 0 | 1 | 2;
  phase: "idle" | "settling" | "continuing" | "stopped";
  lastActionId?: string;
}

export interface QueueCounts {
  steering: number;
  followUp: number;
}

export interface RetryBanner {
  attempt: number;
  delayMs: number;
  error?: unknown;
  fromModel?: unknown;
  toModel?: unknown;
}

export type TerminalReason = "completed" | "aborted" | "error";

export type Activity =
  | { kind: "retry"; attempt: number; delayMs: number }
  | { kind: "compacting" }
  | { kind: "tool"; toolCallId: string; title: string; tool?: string; startedAt?: number }
  | { kind: "thinking" }
  | { kind: "generating" }
  | { kind: "working" };
