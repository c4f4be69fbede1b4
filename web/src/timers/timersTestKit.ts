import type { Timer, TimerRun, TimersApi } from "../services/daemon/timers";
import { DaemonHttpError } from "../services/daemon/timers";
import type { EngineEvent } from "../sessions/engineEvent";
import { createFakeClock } from "../test-support/fakeClock";
import type { LeaseStorage } from "./leaderLease";
import { type TimersDeps, createTimersStore } from "./timersStore";

// The scheduler's world on the fake clock: a daemon and an engine kept in memory (a real socket
// cannot answer between the fake clock's steps), holding to the rules of the stand-ins: a slot
// starts once, a started or skipped slot moves the timer's next time past it, a run-now slot is
// consumed by its start.

const HOUR = 3_600_000;

export type Call = string;

export function timer(id: string, nextFireAt: number, extra: Partial<Timer> = {}): Timer {
  return {
    id,
    name: `Timer ${id}`,
    enabled: true,
    createdBy: "human",
    schedule: { kind: "interval", every: "1h" },
    payload: { prompt: `do ${id}`, providerId: "p", modelId: "m", thinkingLevel: "low", workspace: "/ws" },
    nextFireAt,
    runCount: 0,
    updatedAt: 0,
    pendingSlotId: null,
    killRequestedSlotId: null,
    ...extra,
  };
}

export function createWorld(start = Date.UTC(2026, 11, 17, 12)) {
  const clock = createFakeClock(start);
  const calls: Call[] = [];
  const timers: Timer[] = [];
  const runs = new Map<string, TimerRun[]>();
  const reports: TimerRun[] = [];
  const faults = { list: 0, report: undefined as number | undefined, reportsFailing: 0 };

  const find = (id: string) => {
    const found = timers.find((tm) => tm.id === id);
    if (!found) throw new DaemonHttpError(`daemon: no timer ${id}`, 404);
    return found;
  };
  const advance = (tm: Timer, firedAt: number) => {
    const after = Math.max(tm.nextFireAt, firedAt, clock.now());
    tm.nextFireAt += (Math.floor((after - tm.nextFireAt) / HOUR) + 1) * HOUR;
  };

  const api: TimersApi = {
    async list() {
      calls.push("list");
      if (faults.list > 0) {
        faults.list -= 1;
        throw new DaemonHttpError("daemon GET /timers → HTTP 500: down", 500);
      }
      return timers.map((tm) => ({ ...tm }));
    },
    async create() {
      throw new Error("not used");
    },
    async patch(id, changes) {
      calls.push(`patch ${id} ${JSON.stringify(changes)}`);
      Object.assign(find(id), changes);
    },
    async remove(id) {
      timers.splice(timers.indexOf(find(id)), 1);
    },
    async runs(id, limit = 20) {
      return (runs.get(id) ?? []).slice(-limit).reverse();
    },
    async report(id, run) {
      calls.push(`report ${run.slotId} ${run.status}`);
      if (faults.report !== undefined || faults.reportsFailing > 0) {
        if (faults.reportsFailing > 0) faults.reportsFailing -= 1;
        throw new DaemonHttpError(
          `daemon POST /timers/${id}/report → HTTP ${faults.report ?? 500}: no`,
          faults.report ?? 500,
        );
      }
      const tm = find(id);
      const list = runs.get(id) ?? [];
      runs.set(id, list);
      const existing = list.find((r) => r.slotId === run.slotId);
      const current = run.slotId === `${id}:${tm.nextFireAt}`;
      if (run.status === "running") {
        if (existing || (!current && run.slotId !== tm.pendingSlotId))
          throw new DaemonHttpError(`daemon POST /timers/${id}/report → HTTP 409: taken`, 409);
        tm.runCount += 1;
        if (run.slotId === tm.pendingSlotId) tm.pendingSlotId = null;
        else advance(tm, run.firedAt);
      } else if (run.status === "skipped" && current) advance(tm, run.firedAt);
      if (existing) Object.assign(existing, run);
      else list.push({ ...run });
      reports.push({ ...run });
    },
    async runNow(id) {
      const tm = find(id);
      tm.pendingSlotId ??= `${id}:${clock.now()}`;
    },
    async profiles() {
      return [{ id: "pf", name: "Fast", subagentModels: { smol: "p/small", designer: "p/draw:high" } }];
    },
    async saveProfile(profile) {
      return { id: profile.id ?? "new", ...profile };
    },
    async removeProfile() {},
  };

  interface FakeSession {
    id: string;
    status: "idle" | "busy";
    messages: Array<Record<string, unknown>>;
    stats: Record<string, number>;
  }
  const sessions = new Map<string, FakeSession>();
  const listeners = new Map<string, Set<(event: EngineEvent) => unknown>>();
  let nextSession = 1;
  const engineFaults = { create: undefined as Error | undefined };
  const session = (id: string) => {
    const s = sessions.get(id);
    if (!s) throw Object.assign(new Error(`no session ${id}`), { status: 404 });
    return s;
  };
  const emit = (sessionId: string, type: string, data: Record<string, unknown>) => {
    for (const listener of [...(listeners.get(sessionId) ?? [])]) listener({ type, sessionId, data });
  };

  const engine: TimersDeps["engine"] = {
    createSession: async (input = {}) => {
      calls.push(`create ${input.title} in ${input.workspace}`);
      if (engineFaults.create) throw engineFaults.create;
      const id = `ses_${nextSession++}`;
      sessions.set(id, { id, status: "idle", messages: [], stats: { inputTokens: 0, outputTokens: 0, cost: 0 } });
      return { id };
    },
    patchSession: async (id, fields) => {
      calls.push(`labels ${id} ${JSON.stringify(fields.labels)}`);
      session(id);
      return {};
    },
    prompt: async (id, body) => {
      calls.push(`prompt ${id}`);
      prompts.push({ sessionId: id, ...body });
      const s = session(id);
      s.status = "busy";
      s.messages.push({ role: "user", parts: [{ kind: "text", text: body.text }] });
      return {};
    },
    getMessages: async (id, page = {}) => ({ messages: session(id).messages.slice(-(page.limit ?? 50)) }),
    getSession: async (id) => {
      const s = session(id);
      return { id, status: s.status, stats: s.stats };
    },
    abort: async (id) => {
      calls.push(`abort ${id}`);
      return {};
    },
    deleteSession: async (id) => {
      calls.push(`delete ${id}`);
      sessions.delete(id);
      return {};
    },
    putSubagentModel: async (role, ref) => {
      calls.push(`subagent ${role} ${String(ref)}`);
      return {};
    },
  };
  const prompts: Array<Record<string, unknown>> = [];

  /** Ends a session's turn as the engine does: its reply, its stats, then "idle". */
  function endTurn(
    sessionId: string,
    outcome: "completed" | "error" | "aborted" = "completed",
    reply = "all done",
    events = true,
  ) {
    const s = session(sessionId);
    const finishReason = outcome === "completed" ? "stop" : outcome;
    s.messages.push({ role: "assistant", finishReason, parts: [{ kind: "text", text: reply }] });
    s.stats = { inputTokens: 10, outputTokens: 20, cost: 0.5 };
    s.status = "idle";
    if (!events) return;
    emit(sessionId, "stats.updated", { ...s.stats });
    emit(sessionId, "session.status", {
      status: "idle",
      reason: outcome,
      ...(outcome === "error" ? { error: { message: "provider down" } } : {}),
    });
  }

  const store = new Map<string, string>();
  const storage: LeaseStorage = {
    readText: (key) => store.get(key),
    writeText: (key, value) => void store.set(key, value),
    removeKey: (key) => void store.delete(key),
  };

  const toasts: Array<[string, string | undefined]> = [];
  const opened: string[] = [];

  function page() {
    const visible = { value: true };
    const onVisible = new Set<() => void>();
    const onFocus = new Set<() => void>();
    return {
      visible,
      showAgain: () => onVisible.forEach((listener) => listener()),
      focus: () => onFocus.forEach((listener) => listener()),
      deps: {
        visible: () => visible.value,
        onVisible: (listener: () => void) => (onVisible.add(listener), () => void onVisible.delete(listener)),
        onFocus: (listener: () => void) => (onFocus.add(listener), () => void onFocus.delete(listener)),
      },
    };
  }

  /** A scheduler of one window, its toasts collected. */
  function scheduler(owner: string, models: Array<{ providerId: string; modelId: string }> = []) {
    const windowPage = page();
    const made = createTimersStore({
      api,
      engine,
      hub: {
        subscribeSession: (_workspace, sessionId, handler) => {
          const set = listeners.get(sessionId) ?? new Set();
          listeners.set(sessionId, set);
          set.add(handler);
          return () => void set.delete(handler);
        },
      },
      models: () => models,
      clock,
      storage,
      page: windowPage.deps,
      openSession: (id) => opened.push(id),
      owner,
    });
    made.registerTimersToast((text, level, onClick) => {
      toasts.push([text, level]);
      if (onClick) clickers.push(onClick);
    });
    return Object.assign(made, { page: windowPage });
  }
  const clickers: Array<() => void> = [];

  return {
    clock,
    calls,
    timers,
    runs,
    reports,
    faults,
    engineFaults,
    sessions,
    prompts,
    engine,
    endTurn,
    emit,
    storage,
    store,
    toasts,
    opened,
    clickers,
    scheduler,
    /** How many list requests went out since the last look. */
    lists() {
      const count = calls.filter((c) => c === "list").length;
      calls.length = 0;
      return count;
    },
  };
}
