import { type Accessor, createMemo, createSignal } from "solid-js";
import type { TextStorage } from "../../native/storage";
import type { EngineEvent } from "../../sessions/engineEvent";
import type { Clock, TimerHandle } from "../../shared/clock";
import { createStoreContext } from "../../shared/storeContext";
import {
  type SidebarRow,
  type WorkspaceGroup,
  type WorkspaceSnapshot,
  buildWorkspaceGroups,
  freezeWorkspaceOrder,
  withEmptyRow,
  workspaceRows,
} from "../../workspaces/groups";
import { workspacePathKey } from "../../workspaces/pathKey";
import type { WorkspaceState, WorkspaceStore } from "../../workspaces/workspaceStore";
import { type SessionMarks, createSessionMarks } from "./sessionMarks";
import {
  type SessionSummary,
  type SessionsListState,
  applyDelete,
  applyLocalDelete,
  applyStatus,
  applyUpsert,
  emptySessionsList,
  isSessionStatus,
  listedSessions,
  mergeSnapshot,
  readSessionSummary,
  withoutFriendSessions,
} from "./sessionsListState";

export const PREFETCH_REUSE_MS = 30_000;
export const SEARCH_DEBOUNCE_MS = 300;
export const FILTERED_EVENT_RELOAD_MS = 100;
export const MAX_RETRY_MS = 30_000;

export interface SessionsListClient {
  listSessions(
    query: { workspace: "all"; limit: 0; query?: string },
    opts: { signal?: AbortSignal },
  ): Promise<{ sessions: readonly unknown[] }>;
  patchSession(id: string, fields: { title: string }): Promise<unknown>;
  deleteSession(id: string): Promise<unknown>;
}

/** The workspace store's operations the group menus use. */
export type WorkspaceActions = Pick<WorkspaceStore, "updateWorkspaceMeta" | "switchWorkspace">;

export interface SessionsListDeps {
  client: SessionsListClient;
  clock: Clock;
  storage: TextStorage;
  workspace: Accessor<WorkspaceState>;
  workspaceActions?: WorkspaceActions;
  /** Starts reading a session's last page, which its view takes over when it opens. */
  prefetchSession?(id: string): void;
  /** After each unfiltered load: the workspaces whose groups are visible (pending requests are fetched for them). */
  onVisibleWorkspaces?(paths: string[]): void;
}

export type SidebarSessionRow = SidebarRow<SessionSummary>;

export interface SessionsListStore {
  state: Accessor<SessionsListState>;
  sessions: Accessor<SessionSummary[]>;
  query: Accessor<string>;
  /** The rows to draw: grouped without a query, flat (pinned first) with one. */
  rows: Accessor<SidebarSessionRow[]>;
  groups: Accessor<WorkspaceGroup<SessionSummary>[]>;
  snapshot: Accessor<WorkspaceSnapshot | null>;
  loading: Accessor<boolean>;
  marks: SessionMarks;
  expanded: Accessor<ReadonlySet<string>>;
  toggleExpanded(path: string): void;
  /** The frame's early list read; the first unfiltered load soon after uses it. */
  prefetch(): void;
  load(query?: string): Promise<void>;
  /** The search field's text; the list follows it after a pause in typing. */
  search(text: string): void;
  /** A reload after `delay` ms; with `whenIdle`, only when no load is running by then. */
  reloadSoon(delay: number, whenIdle?: boolean): void;
  applyEvent(event: EngineEvent): void;
  /** The account or engine changed: friend sessions go, running loads stop, the list is read again. */
  connectionChanged(): void;
  rename(id: string, title: string): Promise<void>;
  remove(id: string): Promise<void>;
  prefetchSession(id: string): void;
  /** The store's clock, for the rows' relative times. */
  now(): number;
  /** Opening a session from the list marks it read. */
  markOpened(id: string): void;
  togglePinWorkspace(path: string, pinned: boolean): Promise<void>;
  toggleFoldWorkspace(path: string, folded: boolean): Promise<void>;
  removeWorkspace(path: string): Promise<void>;
  /** Makes the workspace the engine's current one (for a new session in it). */
  switchWorkspace(path: string): Promise<void>;
  dispose(): void;
}

interface Running {
  query: string;
  controller: AbortController;
  promise: Promise<void>;
}

export function createSessionsListStore(deps: SessionsListDeps): SessionsListStore {
  const { clock } = deps;
  const [state, setState] = createSignal<SessionsListState>(emptySessionsList());
  const [query, setQuery] = createSignal("");
  const [snapshot, setSnapshot] = createSignal<WorkspaceSnapshot | null>(null);
  const [loading, setLoading] = createSignal(false);
  const [expanded, setExpanded] = createSignal<ReadonlySet<string>>(new Set());
  const marks = createSessionMarks(deps.storage);
  let running: Running | null = null;
  let prefetched: { at: number; revision: number; answer: Promise<{ sessions: readonly unknown[] }> } | null = null;
  let failures = 0;
  let retryTimer: TimerHandle | undefined;
  let searchTimer: TimerHandle | undefined;
  const soonTimers = new Set<TimerHandle>();
  let disposed = false;

  const sessions = createMemo(() => listedSessions(state()));
  const groups = createMemo(() => {
    const workspace = deps.workspace();
    return buildWorkspaceGroups({
      sessions: sessions(),
      recents: workspace.recents,
      current: workspace.current ?? "",
      meta: workspace.meta,
    });
  });

  const rows = createMemo<SidebarSessionRow[]>(() => {
    if (query()) {
      const pins = marks.pins();
      const list = sessions();
      const pinned = list.filter((s) => pins.has(s.id)).sort((a, b) => b.updatedAt - a.updatedAt);
      const rest = list.filter((s) => !pins.has(s.id));
      return [...pinned, ...rest].map((session) => ({ kind: "session", session, workspace: session.workspace ?? "" }));
    }
    const frozen = snapshot();
    if (!frozen) return [];
    const grouped = workspaceRows({
      groups: groups(),
      snapshot: frozen,
      pins: marks.pins(),
      expandedGroups: expanded(),
    });
    const current = grouped.find((row) => row.kind === "workspace" && row.isCurrent);
    const empty = current
      ? current.kind === "workspace" && current.count === 0 && !current.folded
      : !grouped.some((row) => row.kind === "session");
    return empty ? withEmptyRow(grouped) : grouped;
  });

  function takeSnapshot(): void {
    const frozen = freezeWorkspaceOrder(groups(), clock.now());
    setSnapshot(frozen);
    const visible = workspaceRows({ groups: groups(), snapshot: frozen, pins: new Set(), expandedGroups: new Set() })
      .flatMap((row) => (row.kind === "workspace" ? [row.path] : []))
      .filter((path) => path !== "");
    deps.onVisibleWorkspaces?.(visible);
  }

  function scheduleRetry(text: string): void {
    clock.clearTimeout(retryTimer);
    const delay = Math.min(1_000 * 2 ** failures, MAX_RETRY_MS);
    failures += 1;
    retryTimer = clock.setTimeout(() => {
      retryTimer = undefined;
      void load(text);
    }, delay);
  }

  function takePrefetch(text: string) {
    const held = prefetched;
    prefetched = null;
    if (text || !held || clock.now() - held.at > PREFETCH_REUSE_MS) return undefined;
    return held;
  }

  function load(text = query()): Promise<void> {
    if (disposed) return Promise.resolve();
    if (running && running.query === text) return running.promise;
    running?.controller.abort();
    clock.clearTimeout(retryTimer);
    const controller = new AbortController();
    const held = takePrefetch(text);
    const askedAt = held?.revision ?? state().revision;
    const ask = () =>
      deps.client.listSessions(
        { workspace: "all", limit: 0, ...(text ? { query: text } : {}) },
        {
          signal: controller.signal,
        },
      );
    const answer = held ? held.answer.catch(ask) : ask();
    const mine: Running = {
      query: text,
      controller,
      promise: answer.then(
        (list) => {
          if (running !== mine || disposed) return;
          running = null;
          setLoading(false);
          failures = 0;
          const summaries = list.sessions.flatMap((item) => readSessionSummary(item) ?? []);
          setState(mergeSnapshot(state(), summaries, askedAt, clock.now()));
          if (!text) takeSnapshot();
        },
        (error) => {
          if (running !== mine || disposed) return;
          running = null;
          setLoading(false);
          console.warn("[sessions-list] load failed", error);
          scheduleRetry(text);
        },
      ),
    };
    running = mine;
    setLoading(true);
    return mine.promise;
  }

  function reloadSoon(delay: number, whenIdle = false): void {
    if (disposed) return;
    const timer = clock.setTimeout(() => {
      soonTimers.delete(timer);
      if (whenIdle && running) return;
      void load();
    }, delay);
    soonTimers.add(timer);
  }

  function applyEvent(event: EngineEvent): void {
    const at = event.ts ?? clock.now();
    const filtered = query() !== "";
    switch (event.type) {
      case "session.created":
      case "session.updated": {
        if (filtered) return reloadSoon(FILTERED_EVENT_RELOAD_MS);
        const summary = readSessionSummary(event.data);
        if (summary) setState(applyUpsert(state(), summary, at));
        return;
      }
      case "session.status": {
        const id = event.sessionId ?? (typeof event.data.id === "string" ? event.data.id : "");
        const status = event.data.status;
        if (!id || !isSessionStatus(status)) return;
        if (filtered && !state().entries.has(id)) return;
        setState(applyStatus(state(), id, status, at));
        return;
      }
      case "session.deleted": {
        const id = typeof event.data.id === "string" && event.data.id ? event.data.id : event.sessionId;
        if (id) setState(applyDelete(state(), id, at));
        return;
      }
    }
  }

  return {
    state,
    sessions,
    query,
    rows,
    groups,
    snapshot,
    loading,
    marks,
    expanded,
    toggleExpanded(path) {
      const key = workspacePathKey(path);
      const next = new Set([...expanded()].filter((p) => workspacePathKey(p) !== key));
      if (next.size === expanded().size) next.add(path);
      setExpanded(next);
    },
    prefetch() {
      if (disposed) return;
      const revision = state().revision;
      const answer = deps.client.listSessions({ workspace: "all", limit: 0 }, {});
      const held = { at: clock.now(), revision, answer };
      prefetched = held;
      answer.catch(() => {
        if (prefetched === held) prefetched = null;
      });
    },
    load,
    search(text) {
      setQuery(text.trim());
      clock.clearTimeout(searchTimer);
      searchTimer = clock.setTimeout(() => void load(), SEARCH_DEBOUNCE_MS);
    },
    reloadSoon,
    applyEvent,
    connectionChanged() {
      running?.controller.abort();
      running = null;
      prefetched = null;
      setState(withoutFriendSessions(state()));
      void load();
    },
    async rename(id, title) {
      const answer = await deps.client.patchSession(id, { title });
      const summary = readSessionSummary(answer);
      if (summary) setState(applyUpsert(state(), summary, clock.now()));
    },
    async remove(id) {
      await deps.client.deleteSession(id);
      setState(applyLocalDelete(state(), id));
    },
    prefetchSession: (id) => deps.prefetchSession?.(id),
    now: () => clock.now(),
    markOpened: (id) => marks.markRead(id, clock.now()),
    async togglePinWorkspace(path, pinned) {
      await deps.workspaceActions?.updateWorkspaceMeta(path, { pinned: pinned ? null : clock.now() });
    },
    async toggleFoldWorkspace(path, folded) {
      await deps.workspaceActions?.updateWorkspaceMeta(path, { folded: !folded });
    },
    async removeWorkspace(path) {
      await deps.workspaceActions?.updateWorkspaceMeta(path, { removed: true });
    },
    async switchWorkspace(path) {
      await deps.workspaceActions?.switchWorkspace(path);
    },
    dispose() {
      disposed = true;
      running?.controller.abort();
      running = null;
      clock.clearTimeout(retryTimer);
      clock.clearTimeout(searchTimer);
      for (const timer of soonTimers) clock.clearTimeout(timer);
      soonTimers.clear();
    },
  };
}

export const [SessionsListProvider, useSessionsList] = createStoreContext<SessionsListStore>("useSessionsList");
