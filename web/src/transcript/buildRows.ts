import { isRecord } from "../shared/json";
import type { Marker, MessagePart, StoreMessage, SubagentRecord, TimelineEntry, ToolRecord } from "../sessions/types";
import type { GroupCategory, GroupCounts, MarkerRowType, PartRowType, Row } from "./rowTypes";
import { type TodoTask, sameTodos, todoDeltaText, todoTasks } from "./todoDelta";

// From a session's timeline to the transcript's rows: which messages, parts, tools and markers show,
// how tool calls with viewed images, todo lists and subagents are drawn, and in collapsed verbosity
// which runs of work fold into one group.

/** What the rows are built from: the session store's reads. */
export interface RowSource {
  sessionId: string;
  timeline: readonly TimelineEntry[];
  message(id: string): StoreMessage | undefined;
  tool(id: string): ToolRecord | undefined;
  marker(id: string): Marker | undefined;
  subagents: readonly SubagentRecord[];
  verbosity: "collapsed" | "expanded";
  groupOpen(groupId: string): boolean | undefined;
  expandAll: boolean;
  /** Prompts drawn in the pending zone rather than as rows. */
  zoneUsers: readonly StoreMessage[];
  busy: boolean;
}

const CATEGORY: Record<string, GroupCategory> = {
  read: "read",
  bash: "run",
  eval: "run",
  grep: "search",
  glob: "search",
  ast_grep: "search",
  web_search: "search",
  write: "edit",
  edit: "edit",
  ast_edit: "edit",
  memory_edit: "edit",
  checkpoint: "checkpoint",
  rewind: "checkpoint",
};

export const toolCategory = (tool: string | undefined): GroupCategory => CATEGORY[tool ?? ""] ?? "other";

/** Tools that keep their own row in collapsed verbosity. */
const UNGROUPED_TOOLS = new Set(["ask", "task", "todo"]);

const PART_ROWS: Partial<Record<MessagePart["kind"], [PartRowType, string]>> = {
  text: ["assistant-text", "t_"],
  thinking: ["thinking", "k_"],
  redactedThinking: ["redacted", "r_"],
  image: ["image", "i_"],
  attachment: ["image", "i_"],
  compaction: ["compaction-part", "cp_"],
  command: ["command-part", "cmd_"],
  fallback: ["fallback", "fb_"],
};

const MARKER_ROWS: Record<Marker["kind"], MarkerRowType> = {
  compaction: "marker-compaction",
  command: "marker-command",
  error: "marker-error",
  permission: "marker-permission",
  question: "marker-question",
  meta: "marker-meta",
  notice: "marker-notice",
  ttsr: "marker-ttsr",
  branch: "marker-branch",
  fallback: "marker-fallback",
};

const BRANCH_LABELS = new Set(["branch_summary", "branchSummary", "role:branchSummary"]);
const VIEWED = new Set(["image-content", "inspect"]);

/** The summary of a system message that only carries a branch summary. */
export function branchSummaryOf(message: StoreMessage): string | undefined {
  if (message.role !== "system" || message.parts.length !== 1) return undefined;
  const part = message.parts[0];
  if (part.kind !== "fallback" || !BRANCH_LABELS.has(part.label ?? "")) return undefined;
  const summary = isRecord(part.data) ? part.data.summary : undefined;
  return typeof summary === "string" && summary.trim() ? summary : undefined;
}

/** Whether a tool's result holds images the agent looked at (drawn as an image group). */
export function hasViewedImages(tool: ToolRecord): boolean {
  if (tool.status !== "success" || !tool.images?.length) return false;
  const result = isRecord(tool.result) ? tool.result : {};
  const details = isRecord(result.details) ? result.details : {};
  return VIEWED.has(result.viewEvidence as string) || VIEWED.has(details.viewEvidence as string);
}

function dropsText(message: StoreMessage, part: MessagePart): boolean {
  const text = part.text ?? "";
  if (!text.trim()) return true;
  if (text !== ".") return false;
  // A lone "." is what some models write beside a tool call: no reply at all.
  return (
    message.streaming === true || message.finishReason === "toolUse" || message.parts.some((p) => p.kind === "tool")
  );
}

interface TodoState {
  previous: TodoTask[] | null;
  lastBare: Extract<Row, { type: "tool" }> | null;
}

function toolRows(source: RowSource, message: StoreMessage, callId: string, todo: TodoState, out: Row[]): void {
  const tool = source.tool(callId);
  const row: Extract<Row, { type: "tool" }> = {
    type: "tool",
    id: `c_${callId}`,
    toolCallId: callId,
    messageId: message.id,
  };
  if (tool && hasViewedImages(tool)) {
    const last = out[out.length - 1];
    if (last?.type === "image-group") {
      out[out.length - 1] = { ...last, toolCallIds: [...last.toolCallIds, callId] };
    } else {
      out.push({ type: "image-group", id: `ig_${source.sessionId}_${callId}`, toolCallIds: [callId], expanded: false });
    }
    return;
  }
  if (tool?.tool === "todo") {
    const list = todoTasks(tool);
    if (list) {
      if (todo.previous && sameTodos(todo.previous, list)) return;
      row.todo = { delta: todoDeltaText(todo.previous, list), snapshot: JSON.stringify(list) };
      todo.previous = list;
    } else if (tool.status === "success") {
      todo.lastBare = row;
    }
  }
  out.push(row);
  if (tool?.tool === "task" && source.subagents.some((s) => s.parentToolCallId === callId))
    out.push({ type: "subagents", id: `sa_${callId}`, toolCallId: callId });
}

function messageRows(source: RowSource, message: StoreMessage, branchMarkers: Marker[], todo: TodoState, out: Row[]) {
  const m = message.id;
  if (message.role === "user") {
    out.push({ type: "user", id: `u_${m}`, messageId: m });
    return;
  }
  if (message.role === "system") {
    if (message.developer) return;
    const summary = branchSummaryOf(message);
    if (summary !== undefined) {
      const shown = branchMarkers.some((b) => b.ts === message.createdAt && b.summary === summary);
      if (!shown)
        out.push({
          type: "branch-summary",
          id: `bs_${m}_${message.parts[0].id}`,
          messageId: m,
          partId: message.parts[0].id,
        });
      return;
    }
    out.push({ type: "system", id: `s_${m}`, messageId: m });
    return;
  }
  for (const part of message.parts) {
    if (part.kind === "tool") {
      if (part.toolCallId) toolRows(source, message, part.toolCallId, todo, out);
      continue;
    }
    if (part.kind === "text" && dropsText(message, part)) continue;
    const [type, prefix] = PART_ROWS[part.kind] ?? PART_ROWS.fallback!;
    out.push({ type, id: `${prefix}${m}_${part.id}`, messageId: m, partId: part.id });
  }
}

const emptyCounts = (): GroupCounts => ({ read: 0, run: 0, search: 0, edit: 0, checkpoint: 0, other: 0, thinking: 0 });

function groupable(source: RowSource, row: Row): GroupCategory | null {
  if (row.type === "thinking") return "thinking";
  if (row.type !== "tool") return null;
  const tool = source.tool(row.toolCallId)?.tool;
  if (UNGROUPED_TOOLS.has(tool ?? "")) return null;
  return toolCategory(tool);
}

/** Folds each run of thinking and tool rows into one group row. */
export function groupRuns(source: RowSource, rows: readonly Row[]): Row[] {
  const out: Row[] = [];
  let run: Row[] = [];
  let counts = emptyCounts();
  const flush = () => {
    if (!run.length) return;
    const id = `g_${run[0].id}`;
    const expanded = source.expandAll || source.groupOpen(id) === true;
    out.push({ type: "group", id, members: run, counts, expanded });
    run = [];
    counts = emptyCounts();
  };
  for (const row of rows) {
    const category = groupable(source, row);
    if (category === null) {
      flush();
      out.push(row);
      continue;
    }
    run.push(row);
    counts[category] += 1;
  }
  flush();
  return out;
}

/** The transcript's rows, tail rows included. */
export function buildRows(source: RowSource): Row[] {
  const zone = new Set(source.zoneUsers.map((m) => m.id));
  const markers: Marker[] = [];
  for (const entry of source.timeline) {
    if (entry.type !== "marker") continue;
    const marker = source.marker(entry.id);
    if (marker?.kind === "branch") markers.push(marker);
  }
  const todo: TodoState = { previous: null, lastBare: null };
  let rows: Row[] = [];
  for (const entry of source.timeline) {
    if (entry.type === "message") {
      const message = source.message(entry.id);
      if (!message || zone.has(message.id)) continue;
      messageRows(source, message, markers, todo, rows);
      continue;
    }
    const marker = source.marker(entry.id);
    if (!marker) continue;
    if (marker.kind === "ttsr" && source.verbosity !== "expanded") continue;
    const id = `m_${marker.id}`;
    const last = rows[rows.length - 1];
    if (marker.kind === "question" && (last?.type === "marker-question" || last?.type === "marker-question-group")) {
      const ids = "markerIds" in last ? [...last.markerIds] : [last.markerId];
      rows[rows.length - 1] = { type: "marker-question-group", id: `mqg_${ids[0]}`, markerIds: [...ids, marker.id] };
      continue;
    }
    rows.push({ type: MARKER_ROWS[marker.kind] ?? "marker-fallback", id, markerId: marker.id });
  }
  if (todo.lastBare) {
    const index = rows.indexOf(todo.lastBare);
    if (index >= 0) rows[index] = { ...todo.lastBare, todo: { summary: true } };
  }
  if (source.verbosity === "collapsed") rows = groupRuns(source, rows);
  if (source.zoneUsers.length) rows.push({ type: "pending-zone", id: "__pending_zone__" });
  if (source.busy) rows.push({ type: "busy", id: "__busy__" });
  rows.push({ type: "tail-spacer", id: "__tail_spacer__" });
  return rows;
}
