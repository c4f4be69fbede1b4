import { type RequestInput, type RequestRow, route } from "../requestTable";
import { sendDaemonRoute } from "./sendRoute";

// The daemon's timer routes. The daemon stores timers and their runs and computes when each is due;
// the interface runs them and reports back.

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
  createdBy: "human" | "agent";
  schedule: TimerSchedule;
  payload: TimerPayload;
  nextFireAt: number;
  runCount: number;
  updatedAt: number;
  loopRemaining?: number | null;
  pendingSlotId?: string | null;
  killRequestedSlotId?: string | null;
}

export type TimerRunStatus = "running" | "completed" | "error" | "aborted" | "skipped";
export type TimerRunSource = "auto" | "catchup" | "manual";

export interface TimerRun {
  slotId: string;
  sessionId?: string;
  status: TimerRunStatus;
  source: TimerRunSource;
  firedAt: number;
  finishedAt?: number | null;
  summary?: string;
  body?: string;
  usage?: { inputTokens?: number; outputTokens?: number; costUsd?: number };
  error?: string;
}

export type SubagentRole = "smol" | "slow" | "designer";

export interface TimerProfile {
  id: string;
  name: string;
  subagentModels: Partial<Record<SubagentRole, string>>;
}

export interface TimerDraft {
  name: string;
  schedule: TimerSchedule;
  payload: TimerPayload;
}

export const TIMER_ROUTES = {
  list: route("GET /timers?enabled"),
  create: route("POST /timers", "json"),
  patch: route("PATCH /timers/{id}", "json"),
  remove: route("DELETE /timers/{id}"),
  runs: route("GET /timers/{id}/runs?limit"),
  report: route("POST /timers/{id}/report", "json"),
  runNow: route("POST /timers/{id}/run"),
  profiles: route("GET /timers/profiles"),
  createProfile: route("POST /timers/profiles", "json"),
  updateProfile: route("PUT /timers/profiles/{id}", "json"),
  removeProfile: route("DELETE /timers/profiles/{id}"),
} satisfies Record<string, RequestRow>;

/** A daemon answer that was not OK; `status` is its HTTP status (409: the slot is taken). */
export class DaemonHttpError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "DaemonHttpError";
  }
}

const BODY_SHOWN = 160;

async function call<T>(name: keyof typeof TIMER_ROUTES, input: RequestInput = {}): Promise<T> {
  const { request, response } = await sendDaemonRoute(TIMER_ROUTES[name], input);
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new DaemonHttpError(
      `daemon ${request.method} ${request.path} → HTTP ${response.status}: ${text.slice(0, BODY_SHOWN)}`,
      response.status,
    );
  }
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

export const timersApi = {
  async list(enabled?: boolean): Promise<Timer[]> {
    return (await call<{ timers: Timer[] }>("list", { query: { enabled } })).timers;
  },
  async create(draft: TimerDraft): Promise<Timer> {
    return (await call<{ timer: Timer }>("create", { body: { ...draft, createdBy: "human" } })).timer;
  },
  async patch(id: string, changes: { enabled: boolean } | TimerDraft): Promise<void> {
    await call("patch", { params: { id }, body: changes });
  },
  async remove(id: string): Promise<void> {
    await call("remove", { params: { id } });
  },
  async runs(id: string, limit = 20): Promise<TimerRun[]> {
    return (await call<{ runs: TimerRun[] }>("runs", { params: { id }, query: { limit } })).runs;
  },
  async report(id: string, run: TimerRun): Promise<void> {
    await call("report", { params: { id }, body: run });
  },
  async runNow(id: string): Promise<void> {
    await call("runNow", { params: { id } });
  },
  async profiles(): Promise<TimerProfile[]> {
    return (await call<{ profiles: TimerProfile[] }>("profiles")).profiles;
  },
  /** PUT for a profile the daemon has (one with an id), POST for a new one. */
  async saveProfile(profile: Omit<TimerProfile, "id"> & { id?: string }): Promise<TimerProfile> {
    const answer = profile.id
      ? await call<{ profile: TimerProfile }>("updateProfile", { params: { id: profile.id }, body: profile })
      : await call<{ profile: TimerProfile }>("createProfile", { body: profile });
    return answer.profile;
  },
  async removeProfile(id: string): Promise<void> {
    await call("removeProfile", { params: { id } });
  },
};

export type TimersApi = typeof timersApi;
