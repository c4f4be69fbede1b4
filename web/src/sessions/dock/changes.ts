import { isRecord } from "../../shared/json";
import type { StoreMessage, ToolRecord } from "../types";

// The session's file changes, grouped by the user turn whose tool calls made them.

export interface FileChange {
  path: string;
  added: number;
  removed: number;
  diff?: string;
}

export interface ChangeGroup {
  /** The user message that opened the turn; null for changes before the first one. */
  messageId: string | null;
  /** The turn's first line, cut to 60 characters; "" when the message has no text. */
  label: string;
  changes: FileChange[];
}

const LABEL_LIMIT = 60;

export function turnLabel(text: string): string {
  const line = text.trim().split("\n")[0].trim();
  const chars = [...line];
  return chars.length > LABEL_LIMIT ? `${chars.slice(0, LABEL_LIMIT).join("")}…` : line;
}

function toolChanges(tool: ToolRecord | undefined): FileChange[] {
  if (!tool) return [];
  const list = Array.isArray(tool.fileChanges)
    ? tool.fileChanges
    : isRecord(tool.result) && Array.isArray(tool.result.fileChanges)
      ? tool.result.fileChanges
      : [];
  return list.filter(isRecord).flatMap((c) => {
    if (typeof c.path !== "string" || !c.path) return [];
    const change: FileChange = {
      path: c.path,
      added: typeof c.added === "number" ? c.added : 0,
      removed: typeof c.removed === "number" ? c.removed : 0,
    };
    if (typeof c.diff === "string" && c.diff) change.diff = c.diff;
    return [change];
  });
}

/** Groups in timeline order; turns without changes are left out. */
export function changesByTurn(
  messages: readonly StoreMessage[],
  tool: (toolCallId: string) => ToolRecord | undefined,
): ChangeGroup[] {
  const groups: ChangeGroup[] = [];
  let current: ChangeGroup = { messageId: null, label: "", changes: [] };
  const close = () => current.changes.length && groups.push(current);
  for (const message of messages) {
    if (message.role === "user") {
      close();
      const text = message.parts
        .filter((p) => p.kind === "text")
        .map((p) => p.text ?? "")
        .join("");
      current = { messageId: message.id, label: turnLabel(text), changes: [] };
      continue;
    }
    for (const part of message.parts)
      if (part.kind === "tool" && part.toolCallId) current.changes.push(...toolChanges(tool(part.toolCallId)));
  }
  close();
  return groups;
}

export function changeTotals(groups: readonly ChangeGroup[]): { added: number; removed: number; files: number } {
  let added = 0;
  let removed = 0;
  let files = 0;
  for (const group of groups)
    for (const change of group.changes) ((added += change.added), (removed += change.removed), files++);
  return { added, removed, files };
}
