import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import type { EngineEvent } from "../sessions/engineEvent";
import type { Clock, TimerHandle } from "../shared/clock";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";
import type { ToastLevel } from "../ui/toast";
import { sameWorkspace, workspacePathKey } from "./pathKey";

// The engine's current workspace, its recent workspaces and the per-workspace marks (pinned,
// folded, removed) that the sidebar groups by. The engine keeps all of it; this store mirrors it,
// tells the engine client which workspace to send with every request, edits the marks
// optimistically, and holds the workspace-access problem that the access dialog shows.

export interface WorkspaceMetaEntry {
  pinned?: number;
  removed?: boolean;
  folded?: boolean;
}

export type WorkspaceMetaChanges = { [K in keyof WorkspaceMetaEntry]?: WorkspaceMetaEntry[K] | null };

export interface WorkspaceState {
  current: string | null;
  recents: string[];
  /** Keyed by the path key, so any spelling of a folder finds its marks. */
  meta: Record<string, WorkspaceMetaEntry>;
}

export interface WorkspaceAccessProblem {
  message: string;
  /** Where the engine offers to move the workspace; empty when it offers nothing (yet). */
  relocatePath: string;
  source: "raise" | "probe";
}

export const WORKSPACE_CHANGE_DEBOUNCE_MS = 1_000;
export const FULL_DISK_ACCESS_SETTINGS_URL = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
const PERMISSION_DENIED = "workspace.permission_denied";

/** The engine routes the store calls (the engine client's names). */
export interface WorkspaceClient {
  getWorkspace(): Promise<unknown>;
  setWorkspace(path: string): Promise<unknown>;
  deleteWorkspaceRecent(path: string): Promise<unknown>;
  patchWorkspaceMeta(path: string, fields: Record<string, unknown>): Promise<unknown>;
  probeWorkspaceAccess(path?: string): Promise<unknown>;
}

export interface WorkspaceStoreDeps {
  client: WorkspaceClient;
  /** The engine client's workspace, sent with every engine request. */
  setEngineWorkspace(path: string | null): void;
  /** The window's engine event hub, for "workspace.changed". */
  hub: { subscribeGlobal(handler: (event: EngineEvent) => unknown): () => void };
  clock: Clock;
  toast(text: string, level: ToastLevel): void;
  /** The system opener. */
  openUrl(url: string): unknown;
}

export interface WorkspaceStore {
  workspace: Accessor<WorkspaceState>;
  /** Whether the last read failed (the previous state is kept). */
  loadError: Accessor<boolean>;
  /** The marks of a path, looked up by its key. */
  metaFor(path: string): WorkspaceMetaEntry | undefined;
  refreshWorkspace(): Promise<WorkspaceState | undefined>;
  switchWorkspace(path: string): Promise<WorkspaceState>;
  forgetRecentWorkspace(path: string): Promise<void>;
  updateWorkspaceMeta(path: string, changes: WorkspaceMetaChanges): Promise<void>;
  /** Told the current path after every successful read or switch; returns the unsubscribe. */
  onWorkspaceChange(listener: (current: string | null) => void): () => void;
  /**
   * Reads the workspace again a second after the engine's last "workspace.changed". Held by the
   * frame while it is mounted; however many hold it, the hub sees one subscription.
   */
  listenForWorkspaceChanges(): () => void;
  accessProblem: Accessor<WorkspaceAccessProblem | null>;
  raiseWorkspaceAccessProblem(message: string): void;
  clearWorkspaceAccessProblem(): void;
  /** Moves the workspace to the problem's relocate path and says how that went. */
  relocateWorkspace(): Promise<void>;
  openAccessSettings(): void;
}

function decodeMetaEntry(value: unknown): WorkspaceMetaEntry | undefined {
  if (!isRecord(value)) return undefined;
  const entry: WorkspaceMetaEntry = {};
  if (typeof value.pinned === "number" && Number.isFinite(value.pinned)) entry.pinned = value.pinned;
  if (typeof value.removed === "boolean") entry.removed = value.removed;
  if (typeof value.folded === "boolean") entry.folded = value.folded;
  return Object.keys(entry).length > 0 ? entry : undefined;
}

/** Reads the engine's workspace record; anything unusable reads as nothing. */
export function decodeWorkspaceState(value: unknown): WorkspaceState {
  const record = isRecord(value) ? value : {};
  const current = typeof record.current === "string" && record.current.trim() ? record.current : null;
  const recents = Array.isArray(record.recents)
    ? record.recents.filter((path): path is string => typeof path === "string" && path.trim() !== "")
    : [];
  const meta: Record<string, WorkspaceMetaEntry> = {};
  if (isRecord(record.meta)) {
    for (const [path, raw] of Object.entries(record.meta)) {
      const entry = decodeMetaEntry(raw);
      if (entry) meta[workspacePathKey(path)] = { ...meta[workspacePathKey(path)], ...entry };
    }
  }
  return { current, recents, meta };
}

/** The entry with the changes applied: null or undefined clears a field; an empty entry is none. */
export function patchMetaEntry(
  entry: WorkspaceMetaEntry | undefined,
  changes: WorkspaceMetaChanges,
): WorkspaceMetaEntry | undefined {
  const next: Record<string, unknown> = { ...entry };
  for (const [field, value] of Object.entries(changes)) {
    if (value === null || value === undefined) delete next[field];
    else next[field] = value;
  }
  return Object.keys(next).length > 0 ? (next as WorkspaceMetaEntry) : undefined;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createWorkspaceStore(deps: WorkspaceStoreDeps): WorkspaceStore {
  const [workspace, setWorkspace] = createSignal<WorkspaceState>({ current: null, recents: [], meta: {} });
  const [loadError, setLoadError] = createSignal(false);
  const [accessProblem, setAccessProblem] = createSignal<WorkspaceAccessProblem | null>(null);
  const listeners = new Set<(current: string | null) => void>();
  // Only the newest read may write: an older answer arriving late would bring back a stale folder.
  let readGeneration = 0;

  function tellListeners(current: string | null): void {
    for (const listener of [...listeners]) {
      try {
        listener(current);
      } catch (error) {
        console.error("[workspace] listener failed", error);
      }
    }
  }

  function probeAccess(path: string | null): void {
    if (!path) return;
    Promise.resolve()
      .then(() => deps.client.probeWorkspaceAccess(path))
      .then(
        (answer) => {
          if (!isRecord(answer) || !sameWorkspace(workspace().current, path)) return;
          if (answer.ok === true) {
            if (accessProblem()?.source === "probe") setAccessProblem(null);
          } else if (answer.code === PERMISSION_DENIED) {
            setAccessProblem({
              message: typeof answer.message === "string" ? answer.message : "",
              relocatePath: typeof answer.relocatePath === "string" ? answer.relocatePath : "",
              source: "probe",
            });
          }
        },
        () => undefined,
      );
  }

  function adopt(next: WorkspaceState): WorkspaceState {
    setWorkspace(next);
    setLoadError(false);
    deps.setEngineWorkspace(next.current);
    probeAccess(next.current);
    tellListeners(next.current);
    return next;
  }

  async function refreshWorkspace(): Promise<WorkspaceState | undefined> {
    const generation = ++readGeneration;
    try {
      const answer = await deps.client.getWorkspace();
      if (generation !== readGeneration) return workspace();
      return adopt(decodeWorkspaceState(answer));
    } catch {
      if (generation === readGeneration) setLoadError(true);
      return undefined;
    }
  }

  async function switchWorkspace(path: string): Promise<WorkspaceState> {
    const answer = decodeWorkspaceState(await deps.client.setWorkspace(path));
    deps.setEngineWorkspace(answer.current ?? path);
    const generation = ++readGeneration;
    let next: WorkspaceState;
    try {
      next = decodeWorkspaceState(await deps.client.getWorkspace());
    } catch {
      // the set call's answer is the engine's word too
      next = answer.current ? answer : { ...answer, current: path };
    }
    if (generation !== readGeneration) return workspace();
    return adopt(next);
  }

  async function forgetRecentWorkspace(path: string): Promise<void> {
    await deps.client.deleteWorkspaceRecent(path);
    setWorkspace((state) => ({ ...state, recents: state.recents.filter((recent) => !sameWorkspace(recent, path)) }));
  }

  async function updateWorkspaceMeta(path: string, changes: WorkspaceMetaChanges): Promise<void> {
    const key = workspacePathKey(path);
    const before = workspace().meta[key];
    const writeEntry = (entry: WorkspaceMetaEntry | undefined) =>
      setWorkspace((state) => {
        const meta = { ...state.meta };
        if (entry) meta[key] = entry;
        else delete meta[key];
        return { ...state, meta };
      });
    writeEntry(patchMetaEntry(before, changes));
    // The engine clears a field it is sent null for; undefined would vanish from the JSON body.
    const fields = Object.fromEntries(Object.entries(changes).map(([field, value]) => [field, value ?? null]));
    try {
      await deps.client.patchWorkspaceMeta(path, fields);
    } catch (error) {
      writeEntry(before);
      throw error;
    }
  }

  let holders = 0;
  let unsubscribe: (() => void) | undefined;
  let debounce: TimerHandle | undefined;

  function listenForWorkspaceChanges(): () => void {
    holders += 1;
    if (holders === 1) {
      unsubscribe = deps.hub.subscribeGlobal((event) => {
        if (event.type !== "workspace.changed") return;
        if (debounce !== undefined) deps.clock.clearTimeout(debounce);
        debounce = deps.clock.setTimeout(() => {
          debounce = undefined;
          void refreshWorkspace();
        }, WORKSPACE_CHANGE_DEBOUNCE_MS);
      });
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      holders -= 1;
      if (holders > 0) return;
      unsubscribe?.();
      unsubscribe = undefined;
      if (debounce !== undefined) deps.clock.clearTimeout(debounce);
      debounce = undefined;
    };
  }

  function raiseWorkspaceAccessProblem(message: string): void {
    const problem: WorkspaceAccessProblem = { message, relocatePath: "", source: "raise" };
    setAccessProblem(problem);
    Promise.resolve()
      .then(() => deps.client.probeWorkspaceAccess(workspace().current ?? undefined))
      .then(
        (answer) => {
          const relocatePath = isRecord(answer) && typeof answer.relocatePath === "string" ? answer.relocatePath : "";
          if (relocatePath && accessProblem() === problem) setAccessProblem({ ...problem, relocatePath });
        },
        () => undefined,
      );
  }

  async function relocateWorkspace(): Promise<void> {
    const target = accessProblem()?.relocatePath;
    if (!target) return;
    try {
      await switchWorkspace(target);
      setAccessProblem(null);
      deps.toast(t("workspace.switched"), "success");
    } catch (error) {
      deps.toast(`${t("workspace.permission.relocateFailed")}：${errorText(error)}`, "error");
    }
  }

  return {
    workspace,
    loadError,
    metaFor: (path) => workspace().meta[workspacePathKey(path)],
    refreshWorkspace,
    switchWorkspace,
    forgetRecentWorkspace,
    updateWorkspaceMeta,
    onWorkspaceChange(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    listenForWorkspaceChanges,
    accessProblem,
    raiseWorkspaceAccessProblem,
    clearWorkspaceAccessProblem: () => setAccessProblem(null),
    relocateWorkspace,
    openAccessSettings: () => void deps.openUrl(FULL_DISK_ACCESS_SETTINGS_URL),
  };
}

export const [WorkspaceProvider, useWorkspaces] = createStoreContext<WorkspaceStore>("useWorkspaces");
