import type { Accessor } from "solid-js";
import type { SubagentRole, Timer, TimerDraft, TimerProfile, TimerRun } from "../../services/daemon/timers";
import type { CatalogueModel, ModelProvider } from "../../models/catalogue";
import { createStoreContext } from "../../shared/storeContext";

// What the timers page reads of a timer and its runs, and the operations of the timers area it
// calls. The page keeps no schedule of its own: every change goes through these operations and the
// page shows what the list says afterwards.

export type {
  Timer,
  TimerDraft,
  TimerPayload,
  TimerProfile,
  TimerRun,
  TimerSchedule,
  SubagentRole,
} from "../../services/daemon/timers";

export const SUBAGENT_ROLES: readonly SubagentRole[] = ["smol", "slow", "designer"];

/** The timers area's operations the page uses, under their own names. */
export interface TimersOperations {
  timersList: Accessor<Timer[]>;
  timersLoadState: Accessor<"idle" | "loading" | "ready" | "error">;
  refreshTimers(): Promise<unknown>;
  /** The runs this window is following. */
  runningSlots: Accessor<ReadonlyArray<{ timerId: string }>>;
  timerLastStatus(timerId: string): string | undefined;
  timersApi: { runs(id: string, limit?: number): Promise<TimerRun[]> };
  runTimerNow(id: string): Promise<unknown>;
  stopTimer(id: string): Promise<unknown>;
  startTimer(id: string): Promise<unknown>;
  deleteTimer(id: string): Promise<unknown>;
  createTimer(draft: TimerDraft): Promise<unknown>;
  updateTimer(id: string, draft: TimerDraft): Promise<unknown>;
  timerProfiles: Accessor<TimerProfile[]>;
  refreshTimerProfiles(): Promise<unknown>;
  /** Without an id the profile is new; the answer is the stored profile. */
  saveTimerProfile(profile: {
    id?: string;
    name: string;
    subagentModels: TimerProfile["subagentModels"];
  }): Promise<TimerProfile | undefined>;
  removeTimerProfile(id: string): Promise<unknown>;
}

/** A folder the native picker answered with, its cancel, or no picker (outside the shell, or it failed). */
export type FolderPick = { path: string } | "cancelled" | "unavailable";

/** Everything else the page talks to: models, workspaces, folders, navigation. */
export interface TimersPageDeps {
  models: { providers: Accessor<ModelProvider[]>; models: Accessor<CatalogueModel[]>; load(): Promise<void> };
  workspace: Accessor<{ current: string | null; recents: string[] }>;
  pickFolder(current: string): Promise<FolderPick>;
  listDirs(path: string): Promise<unknown>;
  /** The name of this machine as the local services report it, else the page's host. */
  hostname(): string;
  now(): number;
  openSession(sessionId: string): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const [TimersPageProvider, useTimersPage] = createStoreContext<{
  ops: TimersOperations;
  deps: TimersPageDeps;
}>("useTimersPage");
