import { isRecord } from "../shared/json";
import { attachmentRecord } from "./messages";
import type { AttachmentRecord, Json, SubagentRecord, SubagentStatus, ToolRecord, ToolStatus } from "./types";

// Tool calls and subagents as the engine describes them in history pages and events.

const TOOL_STATUSES = new Set<ToolStatus>(["running", "success", "error"]);
const SUBAGENT_STATUSES = new Set<SubagentStatus>(["running", "yielded", "parked", "done", "error", "aborted"]);

const text = (value: unknown) => (typeof value === "string" ? value : undefined);
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

/** A list of records, or a map of them by id, as a list of objects. */
export function recordList(value: unknown): Json[] {
  if (Array.isArray(value)) return value.filter(isRecord);
  return isRecord(value) ? Object.values(value).filter(isRecord) : [];
}

export function imageRecords(value: unknown): AttachmentRecord[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const images = value.map((raw) => attachmentRecord(raw, true)).filter((r): r is AttachmentRecord => r !== undefined);
  return images.length ? images : undefined;
}

/** The fields of a tool call the engine reports, on top of `base`. */
export function toolFields(raw: Json, base: Partial<ToolRecord> = {}): Partial<ToolRecord> {
  const out: Partial<ToolRecord> = { ...base };
  for (const key of ["tool", "title", "messageId"] as const)
    if (text(raw[key]) !== undefined) out[key] = raw[key] as string;
  if (raw.args !== undefined) out.args = raw.args;
  if (num(raw.startedAt) !== undefined) out.startedAt = raw.startedAt as number;
  if (num(raw.durationMs) !== undefined) out.durationMs = raw.durationMs as number;
  if (raw.result !== undefined) out.result = raw.result;
  if (raw.error !== undefined && raw.error !== null) out.error = raw.error;
  if (raw.todoSnapshot !== undefined) out.todoSnapshot = raw.todoSnapshot;
  const images = imageRecords(raw.images);
  if (images) out.images = images;
  const changes = isRecord(raw.tond) ? raw.tond.fileChanges : raw.fileChanges;
  if (changes !== undefined) out.fileChanges = changes;
  return out;
}

/** A history page's tool call. */
export function normalizeTool(raw: Json): ToolRecord | undefined {
  const toolCallId = text(raw.toolCallId) ?? text(raw.id);
  if (!toolCallId) return undefined;
  const status = TOOL_STATUSES.has(raw.status as ToolStatus)
    ? (raw.status as ToolStatus)
    : raw.error
      ? "error"
      : "success";
  return { ...toolFields(raw), toolCallId, status };
}

export function subagentFields(raw: Json): Partial<SubagentRecord> {
  const out: Partial<SubagentRecord> = {};
  for (const key of ["task", "lastText", "currentTool", "currentToolDetail", "summary", "parentToolCallId"] as const) {
    if (text(raw[key]) !== undefined) out[key] = raw[key] as string;
  }
  for (const key of ["toolCount", "tokens", "contextTokens", "cost", "durationMs"] as const) {
    if (num(raw[key]) !== undefined) out[key] = raw[key] as number;
  }
  if (raw.model !== undefined) out.model = raw.model;
  if (raw.recentTools !== undefined) out.recentTools = raw.recentTools;
  return out;
}

/** A history page's (or a reconcile answer's) subagent. */
export function normalizeSubagent(raw: Json, at: number): SubagentRecord | undefined {
  const subagentId = text(raw.subagentId) ?? text(raw.id);
  if (!subagentId) return undefined;
  const status = SUBAGENT_STATUSES.has(raw.status as SubagentStatus) ? (raw.status as SubagentStatus) : "running";
  return { ...subagentFields(raw), subagentId, status, lastEventAt: num(raw.updatedAt) ?? at };
}

/** Labels by the id of what they label. */
export function readLabels(value: unknown): Record<string, readonly string[]> {
  const out: Record<string, readonly string[]> = {};
  if (!isRecord(value)) return out;
  for (const [target, labels] of Object.entries(value)) {
    if (Array.isArray(labels)) out[target] = labels.filter((l): l is string => typeof l === "string");
  }
  return out;
}
