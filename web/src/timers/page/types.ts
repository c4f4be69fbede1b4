import type { Accessor } from "solid-js";
import type { CatalogueModel, ModelProvider } from "../../models/catalogue";
import { createStoreContext } from "../../shared/storeContext";

// What the timers page reads of a timer and its runs, and the operations of the timers area it
// calls. The page keeps no schedule of its own: every change goes through these operations and the
// page shows what the list says afterwards.

export type TimerSchedule =
  | { kind: "interval"; every: "1h" | "12h" | "24h" }
  | { kind: "calendar"; unit: "week"; weekday: number; time: string }
  | { kind: "calendar"; unit: "month"; monthday: number; time: string }
  | { kind: "countdown"; durationMs: number; loop: { mode: "once" } | { mode: "repeat"; times: number | null } };

export interface TimerPayload {
  prompt: string;
  providerId: string;
  modelId: string;
  thinkingLevel: string;
  profileId?: string;
  workspace: string;
}

export interface Timer {
  id: string;
  name: string;
  enabled: boolean;
  createdBy?: string;
  schedule: TimerSchedule;
  payload: TimerPayload;
  nextFireAt: number;
  runCount?: number;
  updatedAt?: number;
  loopRemaining?: number | null;
  pendingSlotId?: string | null;
  killRequestedSlotId?: string | null;
}

export type RunStatus = "pending" | "running" | "completed" | "error" | "aborted" | "skipped";
export type RunSource = "auto" | "catchup" | "manual";

export interface TimerRun {
  slotId: string;
  sessionId?: string;
  status: RunStatus | string;
  source?: RunSource | string;
  firedAt: number;
  finishedAt?: number | null;
  summary?: string;
  body?: string;
  usage?: { inputTokens?: number; outputTokens?: number; costUsd?: number };
  error?: string;
}

export interface TimerProfile {
  id: string;
  name: string;
  subagentModels: Partial<Record<SubagentRole, string>>;
}

export const SUBAGENT_ROLES = ["smol", "slow", "designer"] as const;
export type SubagentRole = (typeof SUBAGENT_ROLES)[number];

export interface TimerDraft {
  name: string;
  schedule: TimerSchedule;
  payload: TimerPayload;
}

/** The timers area's operations the page uses, under their own names. */
export interface TimersOperations {
  timersList: Accessor<Timer[]>;
  timersLoadState: Accessor<"idle" | "loading" | "ready" | "error">;
  refreshTimers(): Promise<unknown>;
  /** Running slots of this window, keyed by slot id. */
  runningSlots: Accessor<ReadonlyMap<string, { timerId: string; sessionId?: string | null }>>;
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
