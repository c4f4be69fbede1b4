import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import type { AgentApi } from "../services/agent";
import type {
  SubagentRole,
  Timer,
  TimerDraft,
  TimerProfile,
  TimerRun,
  TimerRunSource,
  TimerRunStatus,
  TimersApi,
} from "../services/daemon/timers";
import type { EngineEvent } from "../sessions/engineEvent";
import type { Clock, TimerHandle } from "../shared/clock";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";
import type { ToastLevel } from "../ui/toast";
import { type LeaseStorage, createLeaderLease, newLeaseOwner } from "./leaderLease";
import { buildTimerSystemPrompt } from "./timerSystemPrompt";
import {
  CLOCK_JUMP_MS,
  FAILURES_TO_DISABLE,
  LEASE_RENEW_MS,
  MAX_RUNNING,
  POLL_MS,
  SESSION_CARDS_KEPT,
  UNSENT_REPORTS_KEPT,
  backoffMs,
  isDue,
  isOverdue,
  scheduleKindLabel,
  slotIdFor,
  statusFromMessages,
  summaryFromMessages,
} from "./timerRules";

// The timers scheduler. The daemon keeps timers and computes when each is due; one window (the
// lease holder) runs them: it polls the list, starts a due timer's firing as an engine session
// with the timer instruction in front of its prompt, follows the session to its end and reports
// the run back. Firings that fell due while no window was open wait for the user in the catch-up
// queue instead of starting on their own.

export type TimersLoadState = "idle" | "ready" | "error";
export type TimersToast = (text: string, level?: ToastLevel, onClick?: () => void) => void;

type TimerEngine = Pick<
  AgentApi,
  | "createSession"
  | "patchSession"
  | "prompt"
  | "getMessages"
  | "getSession"
  | "abort"
  | "deleteSession"
  | "putSubagentModel"
>;

/** Where the scheduler learns that the user came back to the window. */
export interface TimersPage {
  visible(): boolean;
  onVisible(listener: () => void): () => void;
  onFocus(listener: () => void): () => void;
}

export interface TimersDeps {
  api: TimersApi;
  engine: TimerEngine;
  hub: { subscribeSession(workspace: string, sessionId: string, handler: (event: EngineEvent) => unknown): () => void };
  /** The models the user can choose; a timer's model is sent only when it is among them (or none are known). */
  models: () => ReadonlyArray<{ providerId: string; modelId: string }>;
  clock: Clock;
  storage: LeaseStorage;
  page: TimersPage;
  /** Shows a session a toast was about ("vask:open-session"). */
  openSession(sessionId: string): void;
  /** This window's lease id; a fresh one by default. */
  owner?: string;
}

export interface RunningSlot {
  timerId: string;
  slotId: string;
  sessionId: string | null;
  source: TimerRunSource;
  firedAt: number;
  lastStats: Record<string, unknown> | null;
}

interface TrackedSlot extends RunningSlot {
  /** Closes the session event subscription. */
  close?: () => void;
  /** Until its prompt went out, a session is idle without having run. */
  starting: boolean;
  finished: boolean;
}

export interface TimerSessionCard {
  timerId: string;
  name: string;
  scheduleText: string;
  runNumber: number;
  firedAt: number;
}

interface QueuedStart {
  timerId: string;
  slotId: string;
  source: TimerRunSource;
}

const SESSIONS_KEY = "vask:timer-sessions";
const LAST_STATUS_KEY = "vask:timer-last-status";
const ROLES: SubagentRole[] = ["smol", "slow", "designer"];

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const statusOf = (error: unknown) => (isRecord(error) && typeof error.status === "number" ? error.status : undefined);
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

function readRecord<T>(storage: LeaseStorage, key: string): Record<string, T> {
  try {
    const value: unknown = JSON.parse(storage.readText(key) ?? "{}");
    return isRecord(value) ? (value as Record<string, T>) : {};
  } catch {
    return {};
  }
}

const messagesOf = (answer: unknown): Array<Record<string, unknown>> =>
  isRecord(answer) && Array.isArray(answer.messages) ? (answer.messages as Array<Record<string, unknown>>) : [];

export function createTimersStore(deps: TimersDeps) {
  const { api, engine, clock, storage } = deps;
  const lease = createLeaderLease(storage, deps.owner ?? newLeaseOwner(clock.now()));

  const [timersList, setTimers] = createSignal<Timer[]>([]);
  const [timersLoadState, setLoadState] = createSignal<TimersLoadState>("idle");
  const [runningSlots, setRunningSlots] = createSignal<RunningSlot[]>([]);
  const [catchupQueue, setCatchupQueue] = createSignal<Timer[]>([]);
  const [timerProfiles, setProfiles] = createSignal<TimerProfile[]>([]);
  const [lastStatus, setLastStatus] = createSignal<Record<string, TimerRunStatus>>({});
  const [sessionCards, setSessionCards] = createSignal<Record<string, TimerSessionCard>>({});

  const running = new Map<string, TrackedSlot>();
  let queue: QueuedStart[] = [];
  let unsent: Array<{ timerId: string; run: TimerRun }> = [];
  const failures = new Map<string, { count: number; until: number }>();
  let toast: TimersToast = () => undefined;

  let started = false;
  let ticks = 0;
  let ticking: Promise<void> | undefined;
  let tickAgain = false;
  let chain: TimerHandle | undefined;
  let leaseTimer: TimerHandle | undefined;
  let stopListening: Array<() => void> = [];
  let previous: { wall: number; mono: number } | undefined;

  const publishSlots = () =>
    setRunningSlots([...running.values()].map(({ close: _c, starting: _s, finished: _f, ...slot }) => slot));
  const timerById = (id: string) => timersList().find((timer) => timer.id === id);
  const hasSlot = (timerId: string) =>
    [...running.values()].some((slot) => slot.timerId === timerId) || queue.some((q) => q.timerId === timerId);

  async function refreshTimers(): Promise<boolean> {
    try {
      setTimers(await api.list());
      setLoadState("ready");
      return true;
    } catch {
      setLoadState("error");
      return false;
    }
  }

  function storeCard(sessionId: string, card: TimerSessionCard) {
    const kept = Object.entries({ ...sessionCards(), [sessionId]: card })
      .sort(([, a], [, b]) => b.firedAt - a.firedAt)
      .slice(0, SESSION_CARDS_KEPT);
    const next = Object.fromEntries(kept);
    setSessionCards(next);
    storage.writeText(SESSIONS_KEY, JSON.stringify(next));
  }

  function forget(slot: TrackedSlot) {
    slot.close?.();
    running.delete(slot.slotId);
    publishSlots();
  }

  async function sendReport(timerId: string, run: TimerRun) {
    try {
      await api.report(timerId, run);
    } catch {
      unsent = [...unsent, { timerId, run }].slice(-UNSENT_REPORTS_KEPT);
      void refreshTimers();
    }
  }

  function follow(slot: TrackedSlot, workspace: string, name: string) {
    slot.close = deps.hub.subscribeSession(workspace, slot.sessionId!, (event) => {
      const data = event.data;
      if (event.type === "stats.updated") slot.lastStats = data;
      else if (event.type === "session.status" && data.status === "idle") {
        const error = isRecord(data.error) && typeof data.error.message === "string" ? data.error.message : undefined;
        const status = data.reason === "aborted" ? "aborted" : data.reason === "error" ? "error" : "completed";
        void finishRun(slot, status, error);
      } else if (event.type === "session.error" && data.tondErrorType === "credits_required") {
        toast(t("timer.toast.credits", { name }), "error");
      }
    });
  }

  async function applyProfile(profileId: string) {
    if (timerProfiles().length === 0) await refreshTimerProfiles().catch(() => undefined);
    const profile = timerProfiles().find((p) => p.id === profileId);
    for (const role of ROLES) {
      const value = profile?.subagentModels[role];
      if (value) await engine.putSubagentModel(role, value).catch(() => undefined);
    }
  }

  async function startRun(timer: Timer, slotId: string, source: TimerRunSource): Promise<void> {
    if (!started || running.has(slotId) || hasSlot(timer.id)) return;
    if (running.size >= MAX_RUNNING) {
      queue = [...queue, { timerId: timer.id, slotId, source }];
      toast(t("timer.toast.queued", { name: timer.name }), "info");
      return;
    }
    const firedAt = clock.now();
    const slot: TrackedSlot = {
      timerId: timer.id,
      slotId,
      sessionId: null,
      source,
      firedAt,
      lastStats: null,
      starting: true,
      finished: false,
    };
    running.set(slotId, slot);
    publishSlots();
    toast(t(source === "catchup" ? "timer.toast.catchup" : "timer.toast.fired", { name: timer.name }), "info");
    const { payload } = timer;
    try {
      const session: unknown = await engine.createSession({ title: `⏰ ${timer.name}`, workspace: payload.workspace });
      const sessionId = isRecord(session) && typeof session.id === "string" ? session.id : "";
      if (!sessionId) throw new Error("the engine answered without a session id");
      slot.sessionId = sessionId;
      publishSlots();
      // The labels come before the prompt: the engine runs a session unattended by them.
      await engine.patchSession(sessionId, { labels: [`timer:${timer.id}`, "headless"] });
      await api.report(timer.id, { slotId, sessionId, status: "running", source, firedAt });
      storeCard(sessionId, {
        timerId: timer.id,
        name: timer.name,
        scheduleText: scheduleKindLabel(timer.schedule),
        runNumber: timer.runCount + 1,
        firedAt,
      });
      follow(slot, payload.workspace, timer.name);
      const models = deps.models();
      const knownModel =
        models.length === 0 || models.some((m) => m.providerId === payload.providerId && m.modelId === payload.modelId);
      await engine.prompt(sessionId, {
        text: buildTimerSystemPrompt(timer.id, timer.name) + payload.prompt,
        clientRequestId: `timer_${timer.id}_${firedAt}`,
        ...(knownModel && payload.modelId
          ? { model: { providerId: payload.providerId, modelId: payload.modelId } }
          : {}),
        thinkingLevel: payload.thinkingLevel,
      });
      slot.starting = false;
      if (payload.profileId) await applyProfile(payload.profileId);
    } catch (error) {
      if (statusOf(error) === 409) {
        // Another window or process started this firing first.
        forget(slot);
        if (slot.sessionId) await engine.deleteSession(slot.sessionId).catch(() => undefined);
        await refreshTimers();
        await drain();
        return;
      }
      await finishRun(slot, "error", messageOf(error));
    }
  }

  async function finishRun(slot: TrackedSlot, status: TimerRunStatus, error?: string): Promise<void> {
    if (slot.finished || running.get(slot.slotId) !== slot) return;
    slot.finished = true;
    slot.close?.();
    slot.close = undefined;
    const timer = timerById(slot.timerId);
    const name = timer?.name ?? slot.timerId;
    const run: TimerRun = {
      slotId: slot.slotId,
      status,
      source: slot.source,
      firedAt: slot.firedAt,
      finishedAt: clock.now(),
    };
    const sessionId = slot.sessionId;
    if (sessionId) {
      run.sessionId = sessionId;
      const summary = await engine
        .getMessages(sessionId, { limit: 10 })
        .then((answer) => summaryFromMessages(messagesOf(answer)))
        .catch(() => "");
      if (summary) run.summary = summary;
      const stats =
        slot.lastStats ??
        (await engine
          .getSession(sessionId)
          .then((s: unknown) => (isRecord(s) && isRecord(s.stats) ? s.stats : null))
          .catch(() => null));
      if (stats)
        run.usage = {
          inputTokens: num(stats.inputTokens),
          outputTokens: num(stats.outputTokens),
          costUsd: num(stats.cost),
        };
    }
    if (error) run.error = error;
    await sendReport(slot.timerId, run);

    const statuses = { ...lastStatus(), [slot.timerId]: status };
    setLastStatus(statuses);
    storage.writeText(LAST_STATUS_KEY, JSON.stringify(statuses));
    forget(slot);
    await refreshTimers();

    const open = sessionId ? () => deps.openSession(sessionId) : undefined;
    if (status === "completed") toast(t("timer.toast.done", { name }), "success", open);
    else if (status === "aborted")
      toast(t("timer.toast.failed", { name, reason: t("timer.toast.reasonAborted") }), "warning", open);
    else toast(t("timer.toast.failed", { name, reason: error ?? "" }), "error", open);

    if (status === "completed") failures.delete(slot.timerId);
    else if (status === "error") {
      const count = (failures.get(slot.timerId)?.count ?? 0) + 1;
      failures.set(slot.timerId, { count, until: clock.now() + backoffMs(count) });
      if (count >= FAILURES_TO_DISABLE) {
        failures.delete(slot.timerId);
        await api.patch(slot.timerId, { enabled: false }).catch(() => undefined);
        await refreshTimers();
        toast(t("timer.toast.autoDisabled", { name, count }), "error");
      }
    }
    await drain();
  }

  /** Starts at most one queued request: the queue moves one run per finished run. */
  async function drain(): Promise<void> {
    while (running.size < MAX_RUNNING && queue.length > 0) {
      const [next, ...rest] = queue;
      queue = rest;
      const timer = timerById(next.timerId);
      if (!timer) continue;
      if (next.source === "manual") return startRun(timer, next.slotId, "manual");
      if (isDue(timer, clock.now())) return startRun(timer, slotIdFor(timer), next.source);
    }
  }

  async function outcomeOf(sessionId: string): Promise<TimerRunStatus> {
    return engine
      .getMessages(sessionId, { limit: 5 })
      .then((answer) => statusFromMessages(messagesOf(answer)))
      .catch(() => "completed" as const);
  }

  const isBusy = (session: unknown) => isRecord(session) && session.status === "busy";

  async function adoptRunningRuns() {
    for (const timer of timersList()) {
      const runs = await api.runs(timer.id, 5).catch(() => [] as TimerRun[]);
      for (const run of runs) {
        if (run.status !== "running" || !run.sessionId || running.has(run.slotId)) continue;
        const session = await engine.getSession(run.sessionId).catch(() => undefined);
        if (session === undefined) continue;
        const slot: TrackedSlot = {
          timerId: timer.id,
          slotId: run.slotId,
          sessionId: run.sessionId,
          source: run.source ?? "auto",
          firedAt: run.firedAt ?? clock.now(),
          lastStats: null,
          starting: false,
          finished: false,
        };
        running.set(run.slotId, slot);
        publishSlots();
        if (isBusy(session)) follow(slot, timer.payload.workspace, timer.name);
        else await finishRun(slot, await outcomeOf(run.sessionId));
      }
    }
  }

  async function tick(): Promise<void> {
    const first = ticks === 0;
    ticks += 1;
    const now = clock.now();
    const mono = clock.monotonic();
    const jumped = previous !== undefined && Math.abs(now - previous.wall - (mono - previous.mono)) > CLOCK_JUMP_MS;
    previous = { wall: now, mono };
    if (!lease.tryLead(now)) return;
    if (jumped) await refreshTimers();
    if (!(await refreshTimers())) {
      // Nothing is known to fire from; the start's catch-up waits for the first list that loads.
      if (first) ticks = 0;
      return;
    }

    const resend = unsent;
    unsent = [];
    for (const { timerId, run } of resend) await sendReport(timerId, run);

    const finished = new Set<string>();
    for (const slot of [...running.values()]) {
      const timer = timerById(slot.timerId);
      if (!timer || !slot.sessionId || slot.starting) continue;
      if (timer.killRequestedSlotId === slot.slotId) {
        await engine.abort(slot.sessionId).catch(() => undefined);
        continue;
      }
      // A session the engine no longer has is over; any other failure to read it says nothing.
      const session = await engine
        .getSession(slot.sessionId)
        .catch((error: unknown) => (statusOf(error) === 404 ? { status: "gone" } : undefined));
      if (session === undefined || isBusy(session)) continue;
      finished.add(slot.timerId);
      await finishRun(slot, await outcomeOf(slot.sessionId));
    }

    for (const timer of timersList()) {
      if (timer.pendingSlotId && !running.has(timer.pendingSlotId))
        await startRun(timer, timer.pendingSlotId, "manual");
    }

    if (first) {
      await adoptRunningRuns();
      const at = clock.now();
      setCatchupQueue(
        timersList().filter((tm) => isOverdue(tm, at) && !tm.pendingSlotId && !running.has(slotIdFor(tm))),
      );
      return;
    }

    const waiting = new Set(catchupQueue().map((tm) => tm.id));
    for (const timer of timersList()) {
      const at = clock.now();
      if (finished.has(timer.id) || waiting.has(timer.id) || (failures.get(timer.id)?.until ?? 0) > at) continue;
      if (!isDue(timer, at) || timer.pendingSlotId || hasSlot(timer.id)) continue;
      await startRun(timer, slotIdFor(timer), "auto");
    }
  }

  /**
   * Runs a tick now, or once more after the running one: two ticks at once would both see a
   * finished session idle and finish its run twice.
   */
  function requestTick(): Promise<void> {
    if (!started) return Promise.resolve();
    if (ticking) {
      tickAgain = true;
      return ticking;
    }
    if (chain !== undefined) clock.clearTimeout(chain);
    chain = undefined;
    ticking = (async () => {
      do {
        tickAgain = false;
        await tick().catch((error) => console.error("[timers] tick failed", error));
      } while (tickAgain && started);
      ticking = undefined;
      if (started) chain = clock.setTimeout(() => void requestTick(), POLL_MS);
    })();
    return ticking;
  }

  function startTimerScheduler(): Promise<void> {
    if (started) return ticking ?? Promise.resolve();
    started = true;
    setLastStatus(readRecord<TimerRunStatus>(storage, LAST_STATUS_KEY));
    setSessionCards(readRecord<TimerSessionCard>(storage, SESSIONS_KEY));
    leaseTimer = clock.setInterval(() => lease.tryLead(clock.now()), LEASE_RENEW_MS);
    stopListening = [
      deps.page.onVisible(() => void requestTick()),
      deps.page.onFocus(() => {
        if (deps.page.visible()) void requestTick();
      }),
    ];
    return requestTick();
  }

  function stopTimerScheduler(): void {
    if (!started) return;
    started = false;
    if (chain !== undefined) clock.clearTimeout(chain);
    if (leaseTimer !== undefined) clock.clearInterval(leaseTimer);
    chain = leaseTimer = undefined;
    for (const stop of stopListening) stop();
    stopListening = [];
    for (const slot of running.values()) slot.close?.();
    running.clear();
    queue = [];
    publishSlots();
    lease.release();
  }

  async function refreshTimerProfiles(): Promise<void> {
    setProfiles(await api.profiles());
  }

  const dropFromCatchup = (id: string) => setCatchupQueue(catchupQueue().filter((tm) => tm.id !== id));

  async function catchupRun(timer: Timer): Promise<void> {
    dropFromCatchup(timer.id);
    await startRun(timer, slotIdFor(timer), "catchup");
  }

  async function catchupSkip(timer: Timer): Promise<void> {
    dropFromCatchup(timer.id);
    await api
      .report(timer.id, { slotId: slotIdFor(timer), status: "skipped", source: "catchup", firedAt: timer.nextFireAt })
      .catch(() => undefined);
    await refreshTimers();
  }

  /** Runs a change, then reads the list again whether it worked or not. */
  async function changing<T>(change: () => Promise<T>): Promise<T> {
    try {
      return await change();
    } finally {
      await refreshTimers();
    }
  }

  return {
    startTimerScheduler,
    stopTimerScheduler,
    registerTimersToast(next: TimersToast) {
      toast = next;
    },
    refreshTimers,
    timersList,
    timersLoadState,
    enabledTimerCount: () => timersList().filter((tm) => tm.enabled).length,
    runningTimerCount: () => runningSlots().length,
    runningSlots,
    nextUpcomingTimer: () =>
      timersList()
        .filter((tm) => tm.enabled)
        .reduce<Timer | undefined>((best, tm) => (!best || tm.nextFireAt < best.nextFireAt ? tm : best), undefined),
    timerLastStatus: (timerId: string): TimerRunStatus | undefined => lastStatus()[timerId],
    timerSessionCard: (sessionId: string): TimerSessionCard | undefined => sessionCards()[sessionId],
    catchupQueue: catchupQueue as Accessor<Timer[]>,
    catchupRun,
    catchupSkip,
    async catchupRunAll() {
      for (const timer of catchupQueue()) await catchupRun(timer);
    },
    async catchupSkipAll() {
      for (const timer of catchupQueue()) await catchupSkip(timer);
    },
    async runTimerNow(id: string) {
      await changing(() => api.runNow(id));
      await requestTick();
    },
    stopTimer: (id: string) => changing(() => api.patch(id, { enabled: false })),
    startTimer: (id: string) => changing(() => api.patch(id, { enabled: true })),
    deleteTimer: (id: string) => changing(() => api.remove(id)),
    createTimer: (draft: TimerDraft) => changing(() => api.create(draft)),
    updateTimer: (id: string, draft: TimerDraft) => changing(() => api.patch(id, draft)),
    timerProfiles,
    refreshTimerProfiles,
    saveTimerProfile: async (profile: Omit<TimerProfile, "id"> & { id?: string }) => {
      const saved = await api.saveProfile(profile);
      await refreshTimerProfiles();
      return saved;
    },
    removeTimerProfile: async (id: string) => {
      await api.removeProfile(id);
      await refreshTimerProfiles();
    },
    timersApi: api,
    /** The store's clock, for texts relative to now. */
    now: () => clock.now(),
  };
}

export type TimersStore = ReturnType<typeof createTimersStore>;
export const [TimersProvider, useTimers] = createStoreContext<TimersStore>("useTimers");
