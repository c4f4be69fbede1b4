import { isRecord } from "../../shared/json";

// The sidebar's sessions list as one immutable value. Events and list answers arrive in any order
// (the stream and the list request race each other), so each field group keeps the time and the
// local revision that last set it; an answer only overwrites what was not changed since it was
// asked for, and a deletion leaves a tombstone that older replays cannot get past.

export type SessionStatus = "idle" | "busy";

export interface SessionSummary {
  id: string;
  title: string;
  status: SessionStatus;
  workspace?: string;
  createdAt: number;
  updatedAt: number;
  lastTerminal?: { reason?: string };
  friend?: unknown;
  reception?: unknown;
  [key: string]: unknown;
}

export interface ListEntry {
  summary: SessionSummary;
  summaryAt: number;
  statusAt: number;
  summaryRevision: number;
  statusRevision: number;
}

export interface PendingStatus {
  status: SessionStatus;
  at: number;
  revision: number;
}

export interface SessionsListState {
  entries: ReadonlyMap<string, ListEntry>;
  order: readonly string[];
  pendingStatuses: ReadonlyMap<string, PendingStatus>;
  deleted: ReadonlyMap<string, { at: number; revision: number }>;
  revision: number;
}

export const emptySessionsList = (): SessionsListState => ({
  entries: new Map(),
  order: [],
  pendingStatuses: new Map(),
  deleted: new Map(),
  revision: 0,
});

const time = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export const isSessionStatus = (value: unknown): value is SessionStatus => value === "idle" || value === "busy";

/**
 * A session record of the list or of an event, or undefined when it is not one. A record without a
 * status (the folder-shaped list entries) reads as idle; an unknown status makes it invalid.
 */
export function readSessionSummary(value: unknown): SessionSummary | undefined {
  if (!isRecord(value) || typeof value.id !== "string" || !value.id) return undefined;
  const status = value.status ?? "idle";
  if (!isSessionStatus(status)) return undefined;
  const summary: SessionSummary = {
    ...value,
    id: value.id,
    title: typeof value.title === "string" ? value.title : "",
    status,
    createdAt: time(value.createdAt),
    updatedAt: time(value.updatedAt),
  };
  if (typeof value.workspace === "string") summary.workspace = value.workspace;
  else if (typeof value.directory === "string") summary.workspace = value.directory;
  else delete summary.workspace;
  if (isRecord(value.time) && summary.createdAt === 0 && summary.updatedAt === 0) {
    summary.createdAt = time(value.time.created);
    summary.updatedAt = time(value.time.updated);
  }
  summary.lastTerminal = isRecord(value.lastTerminal) ? value.lastTerminal : undefined;
  if (summary.lastTerminal === undefined) delete summary.lastTerminal;
  return summary;
}

function withMaps(
  state: SessionsListState,
  change: {
    entries?: Map<string, ListEntry>;
    order?: string[];
    pendingStatuses?: Map<string, PendingStatus>;
    deleted?: Map<string, { at: number; revision: number }>;
  },
): SessionsListState {
  return {
    entries: change.entries ?? state.entries,
    order: change.order ?? state.order,
    pendingStatuses: change.pendingStatuses ?? state.pendingStatuses,
    deleted: change.deleted ?? state.deleted,
    revision: state.revision + 1,
  };
}

/** "session.created" or "session.updated" at time `at`. */
export function applyUpsert(state: SessionsListState, summary: SessionSummary, at: number): SessionsListState {
  const { id } = summary;
  const tomb = state.deleted.get(id);
  if (tomb && at <= tomb.at) return state;
  const entry = state.entries.get(id);
  if (entry && at < entry.summaryAt) return state;
  const revision = state.revision + 1;
  let status: PendingStatus = entry
    ? { status: entry.summary.status, at: entry.statusAt, revision: entry.statusRevision }
    : { status: summary.status, at, revision };
  const pending = state.pendingStatuses.get(id);
  if (pending && pending.at >= status.at) status = pending;
  const entries = new Map(state.entries);
  entries.set(id, {
    summary: { ...entry?.summary, ...summary, status: status.status },
    summaryAt: at,
    summaryRevision: revision,
    statusAt: status.at,
    statusRevision: status.revision,
  });
  const pendingStatuses = new Map(state.pendingStatuses);
  pendingStatuses.delete(id);
  return withMaps(state, { entries, pendingStatuses, order: entry ? undefined : [id, ...state.order] });
}

/** "session.status"; a status for a session not listed yet is held until the session arrives. */
export function applyStatus(state: SessionsListState, id: string, status: SessionStatus, at: number) {
  const tomb = state.deleted.get(id);
  if (tomb && at <= tomb.at) return state;
  const entry = state.entries.get(id);
  const revision = state.revision + 1;
  if (!entry) {
    const held = state.pendingStatuses.get(id);
    if (held && held.at > at) return state;
    const pendingStatuses = new Map(state.pendingStatuses);
    pendingStatuses.set(id, { status, at, revision });
    return withMaps(state, { pendingStatuses });
  }
  if (at < entry.statusAt) return state;
  const entries = new Map(state.entries);
  entries.set(id, { ...entry, summary: { ...entry.summary, status }, statusAt: at, statusRevision: revision });
  return withMaps(state, { entries });
}

/** "session.deleted", or a local delete at `at`. */
export function applyDelete(state: SessionsListState, id: string, at: number): SessionsListState {
  const entry = state.entries.get(id);
  if (entry && (at < entry.summaryAt || at < entry.statusAt)) return state;
  const tomb = state.deleted.get(id);
  if (tomb && at < tomb.at) return state;
  const revision = state.revision + 1;
  const entries = new Map(state.entries);
  entries.delete(id);
  const pendingStatuses = new Map(state.pendingStatuses);
  pendingStatuses.delete(id);
  const deleted = new Map(state.deleted);
  deleted.set(id, { at, revision });
  return withMaps(state, {
    entries,
    pendingStatuses,
    deleted,
    order: entry ? state.order.filter((other) => other !== id) : undefined,
  });
}

/** A delete the user made here, once the engine confirmed it: just after anything known of the id. */
export function applyLocalDelete(state: SessionsListState, id: string): SessionsListState {
  const entry = state.entries.get(id);
  const newest = Math.max(
    entry?.summaryAt ?? 0,
    entry?.statusAt ?? 0,
    state.pendingStatuses.get(id)?.at ?? 0,
    state.deleted.get(id)?.at ?? 0,
  );
  return applyDelete(state, id, newest + 1);
}

/**
 * Merges a list answer taken at `at`, asked for when the state's revision was `askedAt`. What
 * changed here since the question (or is newer than the answer's own record) stays.
 */
export function mergeSnapshot(
  state: SessionsListState,
  sessions: readonly SessionSummary[],
  askedAt: number,
  at: number,
): SessionsListState {
  const revision = state.revision + 1;
  const listed = new Set<string>();
  const entries = new Map<string, ListEntry>();
  const pendingStatuses = new Map(state.pendingStatuses);
  const snapshotOrder: string[] = [];
  for (const summary of sessions) {
    if (state.deleted.has(summary.id) || listed.has(summary.id)) continue;
    listed.add(summary.id);
    snapshotOrder.push(summary.id);
    const local = state.entries.get(summary.id);
    const keepSummary = local && (local.summaryRevision > askedAt || local.summaryAt > summary.updatedAt);
    const keepStatus = local && (local.statusRevision > askedAt || local.statusAt > summary.updatedAt);
    let next: ListEntry = {
      summary: keepSummary ? { ...local.summary } : { ...summary },
      summaryAt: keepSummary ? local.summaryAt : at,
      summaryRevision: keepSummary ? local.summaryRevision : revision,
      statusAt: keepStatus ? local.statusAt : at,
      statusRevision: keepStatus ? local.statusRevision : revision,
    };
    next.summary.status = keepStatus ? local.summary.status : summary.status;
    const pending = pendingStatuses.get(summary.id);
    if (pending) {
      pendingStatuses.delete(summary.id);
      if (pending.revision > askedAt || pending.at > summary.updatedAt)
        next = {
          ...next,
          summary: { ...next.summary, status: pending.status },
          statusAt: pending.at,
          statusRevision: pending.revision,
        };
    }
    entries.set(summary.id, next);
  }
  const survivors: string[] = [];
  for (const id of state.order) {
    const local = state.entries.get(id);
    if (!local || listed.has(id)) continue;
    if (local.summaryRevision > askedAt || local.statusRevision > askedAt) {
      survivors.push(id);
      entries.set(id, local);
    }
  }
  return {
    entries,
    order: [...survivors, ...snapshotOrder],
    pendingStatuses,
    deleted: state.deleted,
    revision,
  };
}

/** The sessions in list order. */
export function listedSessions(state: SessionsListState): SessionSummary[] {
  return state.order.flatMap((id) => {
    const entry = state.entries.get(id);
    return entry ? [entry.summary] : [];
  });
}

/** Drops the sessions of friend conversations (their connection changed under them). */
export function withoutFriendSessions(state: SessionsListState): SessionsListState {
  const gone = state.order.filter((id) => {
    const summary = state.entries.get(id)?.summary;
    return summary && (summary.friend !== undefined || summary.reception !== undefined);
  });
  if (gone.length === 0) return state;
  const entries = new Map(state.entries);
  for (const id of gone) entries.delete(id);
  return withMaps(state, { entries, order: state.order.filter((id) => entries.has(id)) });
}
