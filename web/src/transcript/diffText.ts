import { isRecord } from "../shared/json";
import type { ToolRecord } from "../sessions/types";

// The diff an edit card shows: the first file change that carries one, else one made from the old
// and new strings (three unchanged lines of context either side, "…" where cut), else a unified diff
// found in the result.

const CONTEXT = 3;

export function diffFromStrings(oldText: string, newText: string): string {
  const a = oldText.split("\n");
  const b = newText.split("\n");
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const out: string[] = [];
  if (head > CONTEXT) out.push("…");
  for (const line of a.slice(Math.max(0, head - CONTEXT), head)) out.push(` ${line}`);
  for (const line of a.slice(head, a.length - tail)) out.push(`-${line}`);
  for (const line of b.slice(head, b.length - tail)) out.push(`+${line}`);
  for (const line of a.slice(a.length - tail, a.length - tail + CONTEXT)) out.push(` ${line}`);
  if (tail > CONTEXT) out.push("…");
  return out.join("\n");
}

const str = (value: unknown) => (typeof value === "string" ? value : undefined);

export function editDiff(tool: ToolRecord): string | undefined {
  const changes = Array.isArray(tool.fileChanges)
    ? tool.fileChanges
    : isRecord(tool.result) && Array.isArray(tool.result.fileChanges)
      ? tool.result.fileChanges
      : [];
  for (const change of changes) if (isRecord(change) && str(change.diff)) return change.diff as string;
  const args = isRecord(tool.args) ? tool.args : {};
  const oldText = str(args.oldString) ?? str(args.old_string) ?? str(args.old);
  const newText = str(args.newString) ?? str(args.new_string) ?? str(args.new);
  if (oldText !== undefined && newText !== undefined) return diffFromStrings(oldText, newText);
  const text =
    typeof tool.result === "string"
      ? tool.result
      : isRecord(tool.result)
        ? (str(tool.result.diff) ?? str(tool.result.output))
        : undefined;
  if (text && /^(---|\+\+\+|@@)/m.test(text)) return text;
  return undefined;
}
