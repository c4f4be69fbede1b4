import { describe, expect, it } from "vitest";
import {
  type GroupedSession,
  type SidebarRow,
  buildWorkspaceGroups,
  freezeWorkspaceOrder,
  withEmptyRow,
  workspaceRows,
} from "./groups";

const NOW = 1_800_000_000_000;
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

const session = (id: string, workspace: string, updatedAgo: number, createdAgo = updatedAgo): GroupedSession => ({
  id,
  workspace,
  createdAt: NOW - createdAgo,
  updatedAt: NOW - updatedAgo,
});

/** Sessions in `workspace`, the first one the newest. */
const many = (workspace: string, count: number, prefix = "s") =>
  Array.from({ length: count }, (_, i) => session(`${prefix}${String(i).padStart(2, "0")}`, workspace, (i + 1) * 1000));

function rowsOf(
  input: Parameters<typeof buildWorkspaceGroups>[0],
  options: { pins?: string[]; expanded?: string[]; frozenAt?: number } = {},
) {
  const groups = buildWorkspaceGroups(input);
  const snapshot = freezeWorkspaceOrder(groups, options.frozenAt ?? NOW);
  return workspaceRows({
    groups,
    snapshot,
    pins: new Set(options.pins ?? []),
    expandedGroups: new Set(options.expanded ?? []),
  });
}

const brief = (rows: SidebarRow[]) =>
  rows.map((row) => {
    switch (row.kind) {
      case "workspace":
        return `[${row.name}${row.folded ? " folded" : ""}]`;
      case "session":
        return row.session.id;
      case "group-more":
        return `more ${row.hidden}${row.expanded ? " expanded" : ""}`;
      case "empty":
        return "empty";
    }
  });

describe("workspace groups", () => {
  it("groups two spellings together under the current workspace's own spelling and its meta", () => {
    const groups = buildWorkspaceGroups({
      sessions: [session("a", "C:\\Work\\Proj\\", HOUR), session("b", "c:/work/proj", 2 * HOUR)],
      recents: ["/srv/other"],
      current: "C:/Work/Proj",
      meta: { "c:/work/proj/": { pinned: 5, folded: false }, "/srv/other": { removed: true } },
    });
    expect(groups).toEqual([
      expect.objectContaining({
        path: "C:/Work/Proj",
        name: "Proj",
        isCurrent: true,
        pinned: 5,
        metaFolded: false,
        removed: false,
        lastActivity: NOW - HOUR,
      }),
      expect.objectContaining({ path: "/srv/other", sessions: [], lastActivity: 0, isCurrent: false, removed: true }),
    ]);
    expect(groups[0].sessions.map((s) => s.id)).toEqual(["a", "b"]);
  });
});

describe("frozen order and rows", () => {
  it("orders pinned groups first (larger pin first), then by activity, then by path", () => {
    const groups = buildWorkspaceGroups({
      sessions: [session("a", "/w/a", HOUR), session("b", "/w/b", 2 * HOUR), session("c", "/w/c", HOUR)],
      recents: ["/w/p1", "/w/p2"],
      current: "",
      meta: { "/w/p1": { pinned: 1 }, "/w/p2": { pinned: 2 } },
    });
    expect(freezeWorkspaceOrder(groups, NOW).groups).toEqual(["/w/p2", "/w/p1", "/w/a", "/w/c", "/w/b"]);
  });

  it.each([
    // what, meta, age of the group's last activity, current, expected header (or hidden)
    ["active", {}, HOUR, false, "[w]"],
    ["idle 4 days folds", {}, 4 * DAY, false, "[w folded]"],
    ["idle 16 days is hidden", {}, 16 * DAY, false, null],
    ["pinned and idle a month stays visible, folded", { pinned: 1 }, 30 * DAY, false, "[w folded]"],
    ["pinned, idle, meta unfolded", { pinned: 1, folded: false }, 30 * DAY, false, "[w]"],
    ["active but folded by meta", { folded: true }, HOUR, false, "[w folded]"],
    ["current and idle 16 days stays visible", {}, 16 * DAY, true, "[w folded]"],
    ["removed", { removed: true }, HOUR, true, null],
  ])("%s", (_what, meta, age, current, header) => {
    const rows = rowsOf({
      sessions: [session("s1", "/x/w", age)],
      recents: [],
      current: current ? "/x/w" : "",
      meta: { "/x/w": meta },
    });
    const shown = brief(rows);
    if (header === null) expect(shown).toEqual([]);
    else expect(shown[0]).toBe(header);
    if (header === "[w]") expect(shown).toEqual(["[w]", "s1"]);
  });

  it("shows an empty recent workspace only while it is current", () => {
    expect(brief(rowsOf({ sessions: [], recents: ["/x/new"], current: "/x/new", meta: {} }))).toEqual(["[new]"]);
    expect(brief(rowsOf({ sessions: [], recents: ["/x/new"], current: "", meta: {} }))).toEqual([]);
  });

  it.each([
    [12, [], 10, "more 2"],
    [12, ["/x/w"], 12, "more 0 expanded"],
    [25, [], 10, "more 15"],
    [10, [], 10, undefined],
  ])("a group of %i sessions, expanded %j, shows %i and %s", (count, expanded, shown, more) => {
    const rows = brief(rowsOf({ sessions: many("/x/w", count), recents: [], current: "", meta: {} }, { expanded }));
    expect(rows.filter((r) => r.startsWith("s"))).toHaveLength(shown);
    expect(rows.at(-1)).toBe(more ?? "s09");
  });

  it("puts pinned sessions first, then sessions made since the freeze, without moving the groups", () => {
    const sessions = [...many("/x/a", 3, "a"), ...many("/x/b", 2, "b")];
    const groups = buildWorkspaceGroups({ sessions, recents: [], current: "", meta: {} });
    const snapshot = freezeWorkspaceOrder(groups, NOW);
    // Later: /x/b gets two new sessions (the newest activity of all), a new group appears, a0 goes.
    const later = buildWorkspaceGroups({
      sessions: [
        ...sessions.filter((s) => s.id !== "a00"),
        session("new1", "/x/b", 0, 10),
        session("new2", "/x/b", 0, 5),
        session("tie-b", "/x/a", 0, 5),
        session("tie-a", "/x/a", 0, 5),
        session("z", "/x/late", 0),
      ],
      recents: [],
      current: "",
      meta: {},
    });
    const rows = workspaceRows({ groups: later, snapshot, pins: new Set(["a02"]), expandedGroups: new Set() });
    expect(brief(rows)).toEqual(["[a]", "a02", "tie-a", "tie-b", "a01", "[b]", "new2", "new1", "b00", "b01"]);
  });

  it("puts the empty row after the current workspace, else at the end", () => {
    const rows = rowsOf({
      sessions: [session("s", "/x/old", HOUR)],
      recents: [],
      current: "/x/cur",
      meta: { "/x/cur": { pinned: 1 } },
    });
    expect(brief(withEmptyRow(rows))).toEqual(["[cur]", "empty", "[old]", "s"]);
    expect(brief(withEmptyRow([]))).toEqual(["empty"]);
  });
});
