import { isRecord } from "../shared/json";
import type { ToolRecord } from "../sessions/types";

// The task list a "todo" tool call leaves behind, and what changed since the one before: the text a
// todo row shows instead of the whole list.

export interface TodoTask {
  content: string;
  status: string;
  phase?: string;
}

const DONE = new Set(["completed", "done"]);
const IN_PROGRESS = new Set(["in_progress", "in-progress", "active"]);
const ABANDONED = new Set(["abandoned", "cancelled", "canceled"]);
const BLOCKED = new Set(["blocked"]);

function task(raw: unknown, phase?: string): TodoTask | null {
  if (!isRecord(raw)) return null;
  const content = typeof raw.content === "string" && raw.content ? raw.content : raw.title;
  if (typeof content !== "string" || !content) return null;
  const status = typeof raw.status === "string" && raw.status ? raw.status : "pending";
  return phase === undefined ? { content, status } : { content, status, phase };
}

function tasks(list: unknown, phase?: string): TodoTask[] {
  return Array.isArray(list) ? list.flatMap((raw) => task(raw, phase) ?? []) : [];
}

/** The tasks of a raw list (the session's current to-dos), skipping entries without text. */
export const todoList = (list: unknown): TodoTask[] => tasks(list);

/** The word shown beside a task still to do: in progress or pending; none for the others. */
export function todoStatusKey(status: string): "session.todo.inProgress" | "session.todo.pending" | null {
  if (IN_PROGRESS.has(status)) return "session.todo.inProgress";
  return status === "pending" ? "session.todo.pending" : null;
}

/** The list a successful todo call holds, or null when it carries none. */
export function todoTasks(tool: ToolRecord): TodoTask[] | null {
  if (tool.status !== "success") return null;
  if (isRecord(tool.todoSnapshot) && Array.isArray(tool.todoSnapshot.items)) return tasks(tool.todoSnapshot.items);
  const details = isRecord(tool.result) ? tool.result.details : undefined;
  if (isRecord(details) && Array.isArray(details.phases)) {
    return details.phases.flatMap((phase) =>
      isRecord(phase) ? tasks(phase.tasks, typeof phase.name === "string" ? phase.name : "") : [],
    );
  }
  const args = isRecord(tool.args) ? tool.args : undefined;
  if (!args || "op" in args || "list" in args) return null;
  if (Array.isArray(args.todos)) return tasks(args.todos);
  if (Array.isArray(args.items)) return tasks(args.items);
  return null;
}

// Tasks are matched by phase and content; a task written twice is matched by its occurrence.
function keyed(list: readonly TodoTask[]): Map<string, TodoTask> {
  const seen = new Map<string, number>();
  const out = new Map<string, TodoTask>();
  for (const t of list) {
    const base = `${t.phase ?? ""}\u0000${t.content}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    out.set(`${base}\u0000${n}`, t);
  }
  return out;
}

export function sameTodos(a: readonly TodoTask[], b: readonly TodoTask[]): boolean {
  return (
    a.length === b.length &&
    a.every((t, i) => t.content === b[i].content && t.status === b[i].status && t.phase === b[i].phase)
  );
}

const progress = (list: readonly TodoTask[]) => `（${list.filter((t) => DONE.has(t.status)).length}/${list.length}）`;

/** "完成「写测试」等 2 项；新增 1 项（3/5）"; "建立待办清单（0/4）" for the first list. */
export function todoDeltaText(previous: readonly TodoTask[] | null, next: readonly TodoTask[]): string {
  if (!previous) return `建立待办清单${progress(next)}`;
  const before = keyed(previous);
  const after = keyed(next);
  const moved = (states: Set<string>) =>
    [...after].filter(([key, t]) => {
      const old = before.get(key);
      return old !== undefined && states.has(t.status) && !states.has(old.status);
    });
  const parts: string[] = [];
  const named = (verb: string, list: Array<[string, TodoTask]>, pick: "first" | "last") => {
    if (!list.length) return;
    const shown = pick === "first" ? list[0][1] : list[list.length - 1][1];
    parts.push(`${verb}「${shown.content}」${list.length > 1 ? ` 等 ${list.length} 项` : ""}`);
  };
  named("完成", moved(DONE), "last");
  named("开始", moved(IN_PROGRESS), "first");
  named("放弃", moved(ABANDONED), "first");
  named("阻塞", moved(BLOCKED), "first");
  const added = [...after.keys()].filter((key) => !before.has(key)).length;
  const removed = [...before.keys()].filter((key) => !after.has(key)).length;
  if (added) parts.push(`新增 ${added} 项`);
  if (removed) parts.push(`移除 ${removed} 项`);
  return `${parts.length ? parts.join("；") : "更新待办清单"}${progress(next)}`;
}
