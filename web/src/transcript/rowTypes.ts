// The rows of a transcript, in the order they are drawn. Every row has an id that stays the same
// while it lives, and an identity key: a row whose key did not change is the very same object as
// before, so the list does not draw it again.

export type PartRowType =
  "assistant-text" | "thinking" | "redacted" | "image" | "compaction-part" | "command-part" | "fallback";

export type MarkerRowType =
  | "marker-compaction"
  | "marker-command"
  | "marker-error"
  | "marker-permission"
  | "marker-question"
  | "marker-meta"
  | "marker-notice"
  | "marker-ttsr"
  | "marker-branch"
  | "marker-fallback";

export type GroupCategory = "read" | "run" | "search" | "edit" | "checkpoint" | "other" | "thinking";
export type GroupCounts = Record<GroupCategory, number>;

export interface TodoView {
  /** The delta text, when the list changed. */
  delta?: string;
  /** The last todo row without a list of its own shows the current list's summary. */
  summary?: boolean;
  /** The list itself, as a key for comparison. */
  snapshot?: string;
}

export type Row =
  | { type: "user" | "system"; id: string; messageId: string }
  | { type: "branch-summary"; id: string; messageId: string; partId: string }
  | { type: PartRowType; id: string; messageId: string; partId: string }
  | { type: "tool"; id: string; toolCallId: string; messageId: string; todo?: TodoView }
  | { type: "image-group"; id: string; toolCallIds: readonly string[]; expanded: boolean }
  | { type: "subagents"; id: string; toolCallId: string }
  | { type: MarkerRowType; id: string; markerId: string }
  | { type: "marker-question-group"; id: string; markerIds: readonly string[] }
  | { type: "group"; id: string; members: readonly Row[]; counts: GroupCounts; expanded: boolean }
  | { type: "pending-zone"; id: "__pending_zone__" }
  | { type: "busy"; id: "__busy__" }
  | { type: "tail-spacer"; id: "__tail_spacer__" };

export type RowType = Row["type"];

/** What decides whether a row must be drawn again. */
export function identityKey(row: Row): string {
  switch (row.type) {
    case "image-group":
      return `${row.id}|${row.expanded}|${row.toolCallIds.join(",")}`;
    case "group":
      return `${row.id}|${row.expanded}|${row.members.map((m) => m.id).join(",")}|${JSON.stringify(row.counts)}`;
    case "marker-question-group":
      return `${row.id}|${row.markerIds.join(",")}`;
    case "tool":
      return `${row.id}|${row.todo?.delta ?? ""}|${row.todo?.summary ? 1 : 0}|${row.todo?.snapshot ?? ""}`;
    default:
      return row.id;
  }
}

/** Rows kept by id; a row comes back as the same object while its identity key is unchanged. */
export function createRowCache() {
  let rows = new Map<string, { key: string; row: Row }>();
  return {
    /** The rows of one build, reusing the objects of the previous build where nothing changed. */
    settle(next: readonly Row[]): Row[] {
      const kept = new Map<string, { key: string; row: Row }>();
      const one = (row: Row): Row => {
        if (row.type === "group") row = { ...row, members: row.members.map(one) };
        const key = identityKey(row);
        const old = rows.get(row.id);
        const settled = old && old.key === key ? old.row : row;
        kept.set(row.id, { key, row: settled });
        return settled;
      };
      const out = next.map(one);
      rows = kept;
      return out;
    },
  };
}
