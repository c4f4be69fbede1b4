import path from "node:path";
import { tokenGuard } from "../local-token.js";
import { Persisted, dataDir } from "../persist.js";
import { HttpError, type Request, type Service } from "../service.js";
import { type TimerSchedule, nextScheduled, scheduleProblem } from "./timerSchedule.js";

// The daemon's timers: it stores them, computes when each is due and keeps their runs, but never
// runs them; the interface's leader window does and reports each run here. The stand-in's own
// clock is Date.now(); reports carry the page's, which a browser test may have moved ahead.

export interface StoredTimer {
  id: string;
  name: string;
  enabled: boolean;
  createdBy: "human" | "agent";
  schedule: TimerSchedule;
  payload: Record<string, unknown>;
  nextFireAt: number;
  runCount: number;
  createdAt: number;
  updatedAt: number;
  loopRemaining: number | null;
  pendingSlotId: string | null;
  killRequestedSlotId: string | null;
}

export interface StoredRun {
  slotId: string;
  sessionId?: string;
  status: "running" | "completed" | "error" | "aborted" | "skipped";
  source: "auto" | "catchup" | "manual";
  firedAt: number;
  finishedAt: number | null;
  summary?: string;
  body?: string;
  usage?: { inputTokens?: number; outputTokens?: number; costUsd?: number };
  error?: string;
}

export interface StoredProfile {
  id: string;
  name: string;
  subagentModels: Record<string, string>;
}

interface TimersFile {
  timers: StoredTimer[];
  runs: Record<string, StoredRun[]>;
  profiles: StoredProfile[];
  nextId: number;
}

const RUN_STATUSES = new Set(["running", "completed", "error", "aborted", "skipped"]);
const RUN_SOURCES = new Set(["auto", "catchup", "manual"]);
const RUNS_KEPT = 200;

function object(req: Request): Record<string, unknown> {
  if (!req.body || typeof req.body !== "object" || Array.isArray(req.body))
    throw new HttpError(400, "a JSON object is expected", "invalid_body");
  return req.body as Record<string, unknown>;
}

function checkSchedule(value: unknown): TimerSchedule {
  const problem = scheduleProblem(value);
  if (problem) throw new HttpError(400, problem, "invalid_schedule");
  return value as TimerSchedule;
}

function checkName(value: unknown): string {
  if (typeof value !== "string" || !value.trim()) throw new HttpError(400, "name is required", "invalid_name");
  return value.trim();
}

function checkPayload(value: unknown): Record<string, unknown> {
  if (!value || typeof value !== "object" || typeof (value as { prompt?: unknown }).prompt !== "string")
    throw new HttpError(400, "payload.prompt is required", "invalid_payload");
  return value as Record<string, unknown>;
}

function loopCount(schedule: TimerSchedule): number | null {
  if (schedule.kind !== "countdown") return null;
  return schedule.loop.mode === "once" ? 1 : schedule.loop.times;
}

export function registerDaemonTimers(service: Service, env: NodeJS.ProcessEnv) {
  const dir = dataDir(env);
  const state = new Persisted<TimersFile>(dir && path.join(dir, "daemon-timers.json"), () => ({
    timers: [],
    runs: {},
    profiles: [],
    nextId: 1,
  }));
  const guard = tokenGuard(env, "local_auth_required");
  /** Every report received, oldest first, for tests. */
  const reports: Array<{ timerId: string; run: StoredRun; answered: number }> = [];

  const save = () => state.set(state.get());
  const find = (id: string): StoredTimer => {
    const timer = state.get().timers.find((t) => t.id === id);
    if (!timer) throw new HttpError(404, `no timer ${id}`, "timer_not_found");
    return timer;
  };
  const runsOf = (id: string): StoredRun[] => (state.get().runs[id] ??= []);
  const newId = (prefix: string) => {
    const file = state.get();
    return `${prefix}${(file.nextId++).toString(36)}${Date.now().toString(36).slice(-4)}`;
  };
  const currentSlot = (timer: StoredTimer) => `${timer.id}:${timer.nextFireAt}`;

  /** Moves past the slot that just ran or was skipped; a countdown uses up one of its loops. */
  const advance = (timer: StoredTimer, slotAt: number, firedAt: number) => {
    const after = Math.max(slotAt, firedAt, Date.now());
    timer.nextFireAt = nextScheduled(timer.schedule, after, slotAt);
    if (timer.loopRemaining !== null) {
      timer.loopRemaining = Math.max(0, timer.loopRemaining - 1);
      if (timer.loopRemaining === 0) timer.enabled = false;
    }
  };

  const report = (timer: StoredTimer, body: Record<string, unknown>): number => {
    const { slotId, status, source } = body;
    if (typeof slotId !== "string" || !slotId.startsWith(`${timer.id}:`))
      throw new HttpError(400, "slotId must name a slot of this timer", "invalid_slot");
    if (typeof status !== "string" || !RUN_STATUSES.has(status))
      throw new HttpError(400, "unknown status", "invalid_status");
    const now = Date.now();
    const firedAt = typeof body.firedAt === "number" ? body.firedAt : now;
    const runs = runsOf(timer.id);
    const existing = runs.find((run) => run.slotId === slotId);
    const isCurrent = slotId === currentSlot(timer);
    const isPending = slotId === timer.pendingSlotId;
    if (status === "running") {
      if ((!isCurrent && !isPending) || existing)
        throw new HttpError(409, `slot ${slotId} is not due or has already started`, "slot_conflict");
    }
    const run: StoredRun = {
      ...existing,
      ...(body as Partial<StoredRun>),
      slotId,
      status: status as StoredRun["status"],
      source:
        typeof source === "string" && RUN_SOURCES.has(source)
          ? (source as StoredRun["source"])
          : (existing?.source ?? "auto"),
      firedAt: existing?.firedAt ?? firedAt,
      finishedAt: status === "running" ? null : typeof body.finishedAt === "number" ? body.finishedAt : now,
    };
    if (existing) runs[runs.indexOf(existing)] = run;
    else runs.push(run);
    if (runs.length > RUNS_KEPT) runs.splice(0, runs.length - RUNS_KEPT);
    if (status === "running") {
      timer.runCount += 1;
      if (isPending) timer.pendingSlotId = null;
      else advance(timer, timer.nextFireAt, firedAt);
    } else if (status === "skipped" && isCurrent) {
      advance(timer, timer.nextFireAt, firedAt);
    }
    if (status !== "running" && timer.killRequestedSlotId === slotId) timer.killRequestedSlotId = null;
    timer.updatedAt = now;
    reports.push({ timerId: timer.id, run: { ...run }, answered: 200 });
    return 200;
  };

  service
    .route("GET", "/timers", (req) => {
      guard(req);
      const enabled = req.query.get("enabled");
      const all = state.get().timers;
      const timers = enabled === null ? all : all.filter((t) => t.enabled === (enabled === "true"));
      return { status: 200, json: { ok: true, timers } };
    })
    .route("POST", "/timers", (req) => {
      guard(req);
      const body = object(req);
      const schedule = checkSchedule(body.schedule);
      const now = Date.now();
      const timer: StoredTimer = {
        id: newId("tm_"),
        name: checkName(body.name),
        enabled: true,
        createdBy: body.createdBy === "agent" ? "agent" : "human",
        schedule,
        payload: checkPayload(body.payload),
        nextFireAt: nextScheduled(schedule, now, now),
        runCount: 0,
        createdAt: now,
        updatedAt: now,
        loopRemaining: loopCount(schedule),
        pendingSlotId: null,
        killRequestedSlotId: null,
      };
      state.get().timers.push(timer);
      save();
      return { status: 200, json: { ok: true, timer } };
    })
    .route("GET", "/timers/profiles", (req) => {
      guard(req);
      return { status: 200, json: { ok: true, profiles: state.get().profiles } };
    })
    .route("POST", "/timers/profiles", (req) => {
      guard(req);
      const body = object(req);
      const profile: StoredProfile = {
        id: newId("pf_"),
        name: checkName(body.name),
        subagentModels: (body.subagentModels as Record<string, string>) ?? {},
      };
      state.get().profiles.push(profile);
      save();
      return { status: 200, json: { ok: true, profile } };
    })
    .route("PUT", "/timers/profiles/:id", (req, { id }) => {
      guard(req);
      const body = object(req);
      const profiles = state.get().profiles;
      const at = profiles.findIndex((p) => p.id === id);
      if (at < 0) throw new HttpError(404, `no profile ${id}`, "profile_not_found");
      const profile: StoredProfile = {
        id,
        name: checkName(body.name ?? profiles[at].name),
        subagentModels: (body.subagentModels as Record<string, string>) ?? profiles[at].subagentModels,
      };
      profiles[at] = profile;
      save();
      return { status: 200, json: { ok: true, profile } };
    })
    .route("DELETE", "/timers/profiles/:id", (req, { id }) => {
      guard(req);
      const file = state.get();
      if (!file.profiles.some((p) => p.id === id)) throw new HttpError(404, `no profile ${id}`, "profile_not_found");
      file.profiles = file.profiles.filter((p) => p.id !== id);
      save();
      return { status: 204, text: "" };
    })
    .route("PATCH", "/timers/:id", (req, { id }) => {
      guard(req);
      const timer = find(id);
      const body = object(req);
      if (body.enabled !== undefined) {
        if (typeof body.enabled !== "boolean")
          throw new HttpError(400, "enabled must be true or false", "invalid_enabled");
        // Enabling a timer whose time has passed starts its schedule again from now.
        if (body.enabled && !timer.enabled && timer.nextFireAt <= Date.now())
          timer.nextFireAt = nextScheduled(timer.schedule, Date.now(), Date.now());
        if (body.enabled && timer.loopRemaining === 0) timer.loopRemaining = loopCount(timer.schedule);
        timer.enabled = body.enabled;
      }
      if (body.name !== undefined) timer.name = checkName(body.name);
      if (body.payload !== undefined) timer.payload = checkPayload(body.payload);
      if (body.schedule !== undefined) {
        timer.schedule = checkSchedule(body.schedule);
        timer.nextFireAt = nextScheduled(timer.schedule, Date.now(), Date.now());
        timer.loopRemaining = loopCount(timer.schedule);
      }
      timer.updatedAt = Date.now();
      save();
      return { status: 200, json: { ok: true, timer } };
    })
    .route("DELETE", "/timers/:id", (req, { id }) => {
      guard(req);
      find(id);
      const file = state.get();
      file.timers = file.timers.filter((t) => t.id !== id);
      delete file.runs[id];
      save();
      return { status: 204, text: "" };
    })
    .route("GET", "/timers/:id/runs", (req, { id }) => {
      guard(req);
      find(id);
      const limit = Math.max(1, Math.min(200, Number(req.query.get("limit")) || 20));
      // Newest first, as the daemon answers.
      const runs = [...runsOf(id)].sort((a, b) => b.firedAt - a.firedAt).slice(0, limit);
      return { status: 200, json: { ok: true, runs } };
    })
    .route("POST", "/timers/:id/report", (req, { id }) => {
      guard(req);
      const timer = find(id);
      try {
        report(timer, object(req));
      } catch (error) {
        if (error instanceof HttpError)
          reports.push({ timerId: id, run: req.body as StoredRun, answered: error.status });
        throw error;
      }
      save();
      return { status: 200, json: { ok: true } };
    })
    .route("POST", "/timers/:id/run", (req, { id }) => {
      guard(req);
      const timer = find(id);
      timer.pendingSlotId ??= `${id}:${Date.now()}`;
      timer.updatedAt = Date.now();
      save();
      return { status: 200, json: { ok: true, slotId: timer.pendingSlotId } };
    })
    // Seeds timers (any field, e.g. a past nextFireAt, a pendingSlotId or a killRequestedSlotId) in
    // place of all others; {failList: n} fails the next n lists with a 500.
    .controlRoute("POST", "/__standin/timers", (body) => {
      const input = (body ?? {}) as { timers?: Array<Partial<StoredTimer>>; failList?: number };
      if (input.timers) {
        const now = Date.now();
        reports.length = 0;
        state.set({
          ...state.get(),
          runs: {},
          timers: input.timers.map((seed, i) => ({
            id: `tm_seed${i + 1}`,
            name: `Timer ${i + 1}`,
            enabled: true,
            createdBy: "human",
            schedule: { kind: "interval", every: "1h" },
            payload: { prompt: "check", providerId: "", modelId: "", thinkingLevel: "off", workspace: "/tmp" },
            nextFireAt: now + 3_600_000,
            runCount: 0,
            createdAt: now,
            updatedAt: now,
            loopRemaining: null,
            pendingSlotId: null,
            killRequestedSlotId: null,
            ...seed,
          })),
        });
      }
      if (input.failList)
        service.faults.add([
          {
            method: "GET",
            path: "/timers",
            status: 500,
            body: { ok: false, error: "timers unavailable" },
            times: input.failList,
          },
        ]);
      return { status: 200, json: { ok: true, timers: state.get().timers } };
    })
    .controlRoute("GET", "/__standin/timers/reports", () => ({ status: 200, json: reports }));

  return {
    state,
    reports,
    /** No timers, runs or profiles. */
    reset() {
      reports.length = 0;
      state.set({ timers: [], runs: {}, profiles: [], nextId: 1 });
    },
  };
}
