import { workspaceName, workspacePathKey } from "./pathKey";
import type { WorkspaceMetaEntry } from "./workspaceStore";

// Sessions grouped by the workspace they ran in, as the sidebar lists them. The group order is
// frozen in a snapshot so the list does not jump under the pointer while sessions change; only the
// sidebar decides when a new snapshot is taken.

export const SESSIONS_PER_GROUP = 10;
export const FOLD_AFTER_MS = 72 * 3_600_000;
export const HIDE_AFTER_MS = 360 * 3_600_000;

export type WorkspaceMeta = Record<string, WorkspaceMetaEntry>;

/** What grouping reads of a session. */
export interface GroupedSession {
  id: string;
  workspace?: string;
  createdAt: number;
  updatedAt: number;
}

export interface WorkspaceGroup<S extends GroupedSession = GroupedSession> {
  path: string;
  name: string;
  sessions: S[];
  lastActivity: number;
  isCurrent: boolean;
  pinned?: number;
  removed: boolean;
  metaFolded?: boolean;
}

export interface WorkspaceSnapshot {
  groups: string[];
  sessions: Record<string, string[]>;
  lastActivity: Record<string, number>;
  frozenAt: number;
}

export type SidebarRow<S extends GroupedSession = GroupedSession> =
  | {
      kind: "workspace";
      path: string;
      name: string;
      count: number;
      isCurrent: boolean;
      pinned: boolean;
      folded: boolean;
    }
  | { kind: "session"; session: S; workspace: string }
  | { kind: "group-more"; workspace: string; hidden: number; expanded: boolean }
  | { kind: "empty" };

function metaByKey(meta: WorkspaceMeta): Map<string, WorkspaceMetaEntry> {
  const byKey = new Map<string, WorkspaceMetaEntry>();
  for (const [path, entry] of Object.entries(meta)) {
    if (entry && typeof entry === "object") byKey.set(workspacePathKey(path), entry);
  }
  return byKey;
}

export function buildWorkspaceGroups<S extends GroupedSession>(input: {
  sessions: readonly S[];
  recents: readonly string[];
  current: string;
  meta: WorkspaceMeta;
}): WorkspaceGroup<S>[] {
  const groups = new Map<string, { path: string; sessions: S[] }>();
  const add = (path: string) => {
    const key = workspacePathKey(path);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { path, sessions: [] }));
    return group;
  };
  for (const session of input.sessions) add(session.workspace ?? "").sessions.push(session);
  for (const path of input.recents) add(path);
  const currentKey = input.current ? workspacePathKey(input.current) : undefined;
  if (input.current) add(input.current).path = input.current;
  const meta = metaByKey(input.meta);
  return [...groups.entries()].map(([key, { path, sessions }]) => {
    const entry = meta.get(key);
    const group: WorkspaceGroup<S> = {
      path,
      name: workspaceName(path),
      sessions,
      lastActivity: sessions.reduce((latest, s) => Math.max(latest, s.updatedAt), 0),
      isCurrent: key === currentKey,
      removed: entry?.removed === true,
    };
    if (typeof entry?.pinned === "number" && Number.isFinite(entry.pinned)) group.pinned = entry.pinned;
    if (typeof entry?.folded === "boolean") group.metaFolded = entry.folded;
    return group;
  });
}

const newestUpdatedFirst = (a: GroupedSession, b: GroupedSession) => b.updatedAt - a.updatedAt;

export function freezeWorkspaceOrder(groups: readonly WorkspaceGroup[], now: number): WorkspaceSnapshot {
  const sorted = [...groups].sort((a, b) => {
    if (a.pinned !== undefined || b.pinned !== undefined) {
      if (a.pinned === undefined) return 1;
      if (b.pinned === undefined) return -1;
      if (a.pinned !== b.pinned) return b.pinned - a.pinned;
    }
    if (a.lastActivity !== b.lastActivity) return b.lastActivity - a.lastActivity;
    return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
  });
  const snapshot: WorkspaceSnapshot = { groups: [], sessions: {}, lastActivity: {}, frozenAt: now };
  for (const group of sorted) {
    snapshot.groups.push(group.path);
    snapshot.sessions[group.path] = [...group.sessions].sort(newestUpdatedFirst).map((s) => s.id);
    snapshot.lastActivity[group.path] = group.lastActivity;
  }
  return snapshot;
}

function isFolded(group: WorkspaceGroup, lastActivity: number, frozenAt: number): boolean {
  if (group.metaFolded !== undefined) return group.metaFolded;
  return lastActivity !== 0 && lastActivity < frozenAt - FOLD_AFTER_MS;
}

function isVisible(group: WorkspaceGroup, lastActivity: number, frozenAt: number): boolean {
  if (group.removed) return false;
  if (group.isCurrent || group.pinned !== undefined) return true;
  return lastActivity !== 0 && lastActivity >= frozenAt - HIDE_AFTER_MS;
}

export function workspaceRows<S extends GroupedSession>(input: {
  groups: readonly WorkspaceGroup<S>[];
  snapshot: WorkspaceSnapshot;
  pins: ReadonlySet<string>;
  expandedGroups: ReadonlySet<string>;
}): SidebarRow<S>[] {
  const { snapshot, pins } = input;
  const byKey = new Map(input.groups.map((group) => [workspacePathKey(group.path), group]));
  const expanded = new Set([...input.expandedGroups].map(workspacePathKey));
  const rows: SidebarRow<S>[] = [];
  for (const path of snapshot.groups) {
    const key = workspacePathKey(path);
    const group = byKey.get(key);
    if (!group) continue;
    const lastActivity = snapshot.lastActivity[path] ?? group.lastActivity;
    if (!isVisible(group, lastActivity, snapshot.frozenAt)) continue;
    const folded = isFolded(group, lastActivity, snapshot.frozenAt);
    rows.push({
      kind: "workspace",
      path: group.path,
      name: group.name,
      count: group.sessions.length,
      isCurrent: group.isCurrent,
      pinned: group.pinned !== undefined,
      folded,
    });
    if (folded) continue;
    const frozenIds = snapshot.sessions[path] ?? [];
    const frozen = new Set(frozenIds);
    const byId = new Map(group.sessions.map((s) => [s.id, s]));
    const pinned = group.sessions.filter((s) => pins.has(s.id)).sort(newestUpdatedFirst);
    const fresh = group.sessions
      .filter((s) => !frozen.has(s.id) && !pins.has(s.id))
      .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const kept = frozenIds.flatMap((id) => {
      const session = byId.get(id);
      return session && !pins.has(id) ? [session] : [];
    });
    const ordered = [...pinned, ...fresh, ...kept];
    const isExpanded = expanded.has(key);
    const shown = isExpanded ? ordered : ordered.slice(0, SESSIONS_PER_GROUP);
    for (const session of shown) rows.push({ kind: "session", session, workspace: group.path });
    const hidden = ordered.length - shown.length;
    if (hidden > 0 || isExpanded)
      rows.push({ kind: "group-more", workspace: group.path, hidden, expanded: isExpanded });
  }
  return rows;
}

export function withEmptyRow<S extends GroupedSession>(rows: readonly SidebarRow<S>[]): SidebarRow<S>[] {
  const at = rows.findIndex((row) => row.kind === "workspace" && row.isCurrent);
  const out = [...rows];
  out.splice(at === -1 ? out.length : at + 1, 0, { kind: "empty" });
  return out;
}
