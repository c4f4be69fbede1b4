import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { TimerHandle } from "../shared/clock";
import { applySubagentAnswer, noteInteraction, takeStopEpisode } from "./eventTable";
import { isLocalId, keepIfEqual } from "./messages";
import { type PageContext, applyHistoryPage, mergeAfterPage, prependOlderPage } from "./pageApply";
import { type RealtimeRequests, createRealtimeRequests, disposedError } from "./realtimeRequest";
import type { StoreCore } from "./storeCore";
import { applyBusy, clearTurn } from "./turnState";
import type { Json, TerminalReason } from "./types";
import { asViewFrame, readQueue } from "./viewProjection";

// How a session store reads the engine: the first load, older pages, gap syncs (with re-paging
// when a cursor went stale), reconcile, the pending interactions, the queue, and the recovery the
// event hub asks for. Each runs one at a time with merged follow-ups, and every answer is checked
// against the counters of what events changed while it was on its way.

export const LAST_PAGE_LIMIT = 30;
export const OLDER_PAGE_LIMIT = 50;
export const AFTER_PAGE_LIMIT = 200;
export const SYNCING_DELAY_MS = 800;
export const GAP_RETRY_MS = 20_000;

const TERMINALS = new Set(["completed", "aborted", "error"]);

function isStaleCursor(error: unknown): boolean {
  return isRecord(error) || error instanceof Error
    ? (error as { status?: unknown }).status === 409 && (error as { code?: unknown }).code === "stale_cursor"
    : false;
}

const statusOf = (error: unknown) =>
  error instanceof Error || isRecord(error) ? (error as { status?: unknown }).status : undefined;
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const cursorOf = (page: Json) => (typeof page.nextCursor === "string" && page.nextCursor ? page.nextCursor : null);

/** One run at a time; calls during a run share one follow-up whose arguments they merge. */
function serial<A>(run: (args: A) => Promise<boolean>, mergeArgs: (queued: A, next: A) => A) {
  let running: Promise<boolean> | null = null;
  let queued: { args: A; promise: Promise<boolean>; resolve: (ok: boolean) => void } | null = null;
  const start = (args: A): Promise<boolean> => {
    const current = run(args).catch(() => false);
    running = current;
    void current.then(() => {
      running = null;
      const next = queued;
      queued = null;
      if (next) void start(next.args).then(next.resolve);
    });
    return current;
  };
  return (args: A): Promise<boolean> => {
    if (!running) return start(args);
    if (queued) {
      queued.args = mergeArgs(queued.args, args);
      return queued.promise;
    }
    let resolve!: (ok: boolean) => void;
    const promise = new Promise<boolean>((r) => (resolve = r));
    queued = { args, promise, resolve };
    return promise;
  };
}

export function createLoading(core: StoreCore) {
  const { client, clock, sessionId } = core.deps;
  const requests: RealtimeRequests = createRealtimeRequests(clock);
  let gapTimer: TimerHandle;
  let reconcileDisabled = false;
  let recovering = false;
  let orphanNoticeFor = 0;

  /** A labelled request whose answer counts only while the store is the same one that asked. */
  async function request<T>(label: string, send: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const generation = core.generation;
    const answer = await requests.run(label, send);
    if (generation !== core.generation || core.disposed) throw disposedError();
    return answer;
  }

  const record = (value: unknown): Json => (isRecord(value) ? value : {});

  // --- gap flag and its retry ---------------------------------------------------------------------

  function setGap(pending: boolean): void {
    core.gapPending = pending;
    if (!pending) {
      clock.clearTimeout(gapTimer);
      gapTimer = undefined;
      return;
    }
    if (gapTimer !== undefined || core.disposed) return;
    gapTimer = clock.setTimeout(() => {
      gapTimer = undefined;
      void Promise.all([reconcile("full"), syncGapAfterInitial(true, "gap-retry")]).then(() => {
        if (core.gapPending) setGap(true);
      });
    }, GAP_RETRY_MS);
  }
  core.setGap = setGap;

  // --- pages -----------------------------------------------------------------------------------------

  /** Takes the session record's fields that no event changed since `asked`. */
  function takeSessionRecord(value: unknown, asked: { meta: number; stats: number; busy: number }): void {
    const answer = record(value);
    core.batch(() => {
      // Fields events changed while the answer was on its way stay as the events left them.
      let next = answer;
      for (const [rev, patch] of core.metaPatches) if (rev > asked.meta) next = { ...next, ...patch };
      core.metaPatches = core.metaPatches.filter(([rev]) => rev > asked.meta);
      const [meta, setMeta] = core.s.meta;
      setMeta(keepIfEqual(meta() ?? undefined, next));
      if (core.rev.stats === asked.stats && isRecord(answer.stats)) {
        const [stats, setStats] = core.s.stats;
        setStats(keepIfEqual(stats() ?? undefined, answer.stats));
      }
      if (
        core.rev.busy === asked.busy &&
        core.mode !== "view" &&
        (answer.status === "busy" || answer.status === "idle")
      ) {
        applyBusy(core, answer.status === "busy", num(answer.turnStartedAt));
      }
    });
  }

  /** Applies the newest page; `first` marks the page that starts the store's history. */
  function applyLastPage(value: unknown, context: PageContext, asked: { busy: number }): void {
    const page = record(value);
    applyHistoryPage(core, page, context);
    if (core.pagesLoaded <= 1) {
      core.pagesLoaded = 1;
      core.s.nextCursor[1](cursorOf(page));
    }
    if (core.mode === "events" && core.rev.busy === asked.busy && typeof page.busy === "boolean")
      applyBusy(core, page.busy, num(page.turnStartedAt));
  }

  async function fetchLastPage(label: string): Promise<boolean> {
    const asked = { event: core.rev.event, busy: core.rev.busy };
    try {
      const page = await request(label, (signal) =>
        client.getMessages(sessionId, { limit: LAST_PAGE_LIMIT }, { signal }),
      );
      applyLastPage(page, { requestRev: asked.event }, asked);
      setGap(false);
      return true;
    } catch {
      if (!core.disposed) setGap(true);
      return false;
    }
  }
  core.fetchLastPage = fetchLastPage;

  core.recoverView = () => {
    if (recovering || core.disposed) return;
    recovering = true;
    void fetchLastPage("session-view:recover").finally(() => {
      recovering = false;
    });
  };

  let initialRun: Promise<void> | null = null;
  function loadInitial(): Promise<void> {
    if (!initialRun) {
      initialRun = readInitial();
      void initialRun.finally(() => (initialRun = null));
    }
    return initialRun;
  }

  async function readInitial(): Promise<void> {
    const [, setLoading] = core.s.loadingInitial;
    setLoading(true);
    const asked = { meta: core.rev.meta, stats: core.rev.stats, busy: core.rev.busy, event: core.rev.event };
    const [session, page] = await Promise.allSettled([
      request("session:initial", (signal) => client.getSession(sessionId, { signal })),
      request(
        "messages:initial",
        (signal) =>
          core.deps.prefetchedLastPage?.(sessionId, signal) ??
          client.getMessages(sessionId, { limit: LAST_PAGE_LIMIT }, { signal }),
      ),
    ]);
    if (core.disposed) return;
    if (session.status === "fulfilled") takeSessionRecord(session.value, asked);
    if (page.status === "fulfilled") {
      applyLastPage(page.value, { requestRev: asked.event }, asked);
      setGap(false);
    } else setGap(true);
    setLoading(false);
    const todosAsked = core.rev.todos;
    try {
      const answer = record(await request("todos", (signal) => client.getTodos(sessionId, { signal })));
      if (core.rev.todos === todosAsked && Array.isArray(answer.todos)) {
        const [todos, setTodos] = core.s.todos;
        setTodos(keepIfEqual(todos(), answer.todos));
      }
    } catch {
      // the list arrives with the next "todo.updated"
    }
    await replayPendingInteractions();
  }

  // --- re-paging after a stale cursor ------------------------------------------------------------------

  /** The newest pages again, back until they cover what the store shows, applied as one. */
  async function repage(label: string): Promise<boolean> {
    if (core.s.busy[0]() || core.s.sendingSince[0]() !== null) {
      setGap(true);
      return false;
    }
    let shown = 0;
    for (const id of core.order) if (!isLocalId(id) && !core.messages.get(id)?.pending) shown += 1;
    const wantedPages = Math.max(1, core.pagesLoaded);
    const asked = { event: core.rev.event, busy: core.rev.busy };
    try {
      const pages: Json[] = [
        record(
          await request(`${label}:last`, (signal) =>
            client.getMessages(sessionId, { limit: LAST_PAGE_LIMIT }, { signal }),
          ),
        ),
      ];
      let count = Array.isArray(pages[0].messages) ? pages[0].messages.length : 0;
      for (let cursor = cursorOf(pages[0]); cursor && (pages.length < wantedPages || count < shown);) {
        const asking = cursor;
        const older = record(
          await request(`${label}:older`, (signal) =>
            client.getMessages(sessionId, { cursor: asking, limit: OLDER_PAGE_LIMIT }, { signal }),
          ),
        );
        pages.push(older);
        count += Array.isArray(older.messages) ? older.messages.length : 0;
        cursor = cursorOf(older);
        if (cursor === asking) break;
      }
      core.pagesLoaded = pages.length;
      applyLastPage(joinPages(pages), { requestRev: asked.event, forceFresh: true }, asked);
      core.s.nextCursor[1](cursorOf(pages[pages.length - 1]));
      core.s.olderLoadFailed[1](false);
      setGap(false);
      return true;
    } catch {
      if (!core.disposed) setGap(true);
      return false;
    }
  }

  // --- gap sync ------------------------------------------------------------------------------------------

  function hasUnsettledPrompt(): boolean {
    for (const id of core.order) {
      const message = core.messages.get(id);
      if (message && message.role === "user" && (isLocalId(id) || message.pending)) return true;
    }
    return false;
  }

  function lastSettledId(): string | undefined {
    for (let i = core.order.length - 1; i >= 0; i--) {
      const message = core.messages.get(core.order[i]);
      if (message && !isLocalId(message.id) && !message.pending && !message.failed) return message.id;
    }
    return undefined;
  }

  const syncGap = serial<{ force: boolean; reason: string }>(
    async ({ force, reason }) => {
      const [, setSyncing] = core.s.syncing;
      const timer = reason === "audit" ? undefined : clock.setTimeout(() => setSyncing(true), SYNCING_DELAY_MS);
      const asked = { event: core.rev.event, busy: core.rev.busy };
      try {
        const after = !force && core.mode !== "view" && !hasUnsettledPrompt() ? lastSettledId() : undefined;
        if (after !== undefined) {
          const page = await request("messages:gap-after", (signal) =>
            client.getMessages(sessionId, { after, limit: AFTER_PAGE_LIMIT }, { signal }),
          );
          mergeAfterPage(core, record(page), asked.event);
        } else {
          const page = await request("messages:gap-last", (signal) =>
            client.getMessages(sessionId, { limit: LAST_PAGE_LIMIT }, { signal }),
          );
          applyLastPage(page, { requestRev: asked.event }, asked);
        }
        setGap(false);
        return true;
      } catch (error) {
        if (core.disposed) return false;
        if (isStaleCursor(error)) return repage("messages:gap-stale");
        setGap(true);
        return false;
      } finally {
        clock.clearTimeout(timer);
        if (!core.disposed) setSyncing(core.view.needsSync);
      }
    },
    (queued, next) => ({
      force: queued.force || next.force,
      reason: queued.reason === "audit" ? next.reason : queued.reason,
    }),
  );
  /** A gap sync asked for while the first load reads the newest page is answered by that page. */
  const syncGapAfterInitial = (force: boolean, reason: string): Promise<boolean> =>
    initialRun ? initialRun.then(() => !core.gapPending) : syncGap({ force, reason });
  core.syncGap = syncGapAfterInitial;

  // --- older history -------------------------------------------------------------------------------------

  let olderRun: Promise<boolean> | null = null;
  function loadOlder(): Promise<boolean> {
    if (olderRun) return olderRun;
    const cursor = core.s.nextCursor[0]();
    if (!cursor) return Promise.resolve(false);
    const [, setLoadingOlder] = core.s.loadingOlder;
    const [, setFailed] = core.s.olderLoadFailed;
    setLoadingOlder(true);
    setFailed(false);
    const asked = core.rev.event;
    const run = (async () => {
      try {
        const page = record(
          await request("messages:older", (signal) =>
            client.getMessages(sessionId, { cursor, limit: OLDER_PAGE_LIMIT }, { signal }),
          ),
        );
        if (cursorOf(page) === cursor) throw new Error("History pagination cursor did not advance");
        if (asViewFrame(page.view)) applyHistoryPage(core, page, { requestRev: asked });
        else prependOlderPage(core, page, asked);
        core.pagesLoaded += 1;
        core.s.nextCursor[1](cursorOf(page));
        return true;
      } catch (error) {
        if (core.disposed) return false;
        if (isStaleCursor(error)) return repage("messages:older-stale");
        setFailed(true);
        return false;
      } finally {
        if (!core.disposed) setLoadingOlder(false);
      }
    })();
    olderRun = run;
    void run.finally(() => (olderRun = null));
    return run;
  }

  // --- reconcile -------------------------------------------------------------------------------------------

  function noticeOrphan(): void {
    if (!core.lastSendAt || orphanNoticeFor === core.lastSendAt) return;
    for (let i = core.order.length - 1; i >= 0; i--) {
      const message = core.messages.get(core.order[i]);
      if (!message) continue;
      if (isLocalId(message.id) || message.pending || message.failed) return;
      if (message.role === "user" && message.createdAt < core.lastSendAt) {
        orphanNoticeFor = core.lastSendAt;
        core.deps.toast?.(t("session.orphanUser.notice"), "info");
      }
      return;
    }
  }

  const reconcile = serial<"light" | "full">(
    async (mode) => {
      // Without the operation a full reconcile still asks for the pending interactions: nothing else
      // would show a permission or question asked while the stream was away.
      const answerless = () => (mode === "full" ? replayPendingInteractions() : true);
      if (reconcileDisabled) return answerless();
      const asked = { status: core.lastStatusAt, queue: core.rev.queue };
      let answer: Json;
      try {
        answer = record(
          await request(`reconcile:${mode}`, (signal) => client.getReconcile(sessionId, mode, { signal })),
        );
      } catch (error) {
        if (statusOf(error) === 404) {
          reconcileDisabled = true;
          return answerless();
        }
        return false;
      }
      const asOf = num(answer.asOf) ?? core.now();
      if (asOf > core.lastStatusAt && asOf > core.lastReconcileAt) {
        core.lastReconcileAt = asOf;
        core.batch(() => {
          if (core.mode !== "view" && typeof answer.busy === "boolean") {
            applyBusy(core, answer.busy, num(answer.turnStartedAt));
            if (!answer.busy) {
              clearTurn(core);
              const terminal = isRecord(answer.lastTerminal) ? answer.lastTerminal : undefined;
              const at = num(terminal?.at);
              // A turn end the status events already told of is not told again.
              if (terminal && TERMINALS.has(terminal.reason as string) && (at === undefined || at > asked.status)) {
                core.handOffTerminal({ reason: terminal.reason as TerminalReason, at, source: "reconcile" });
              }
              noticeOrphan();
            }
          }
          if (isRecord(answer.queue) && asOf > core.lastQueueAt && core.rev.queue === asked.queue) {
            core.lastQueueAt = asOf;
            const counts = { steering: num(answer.queue.steering) ?? 0, followUp: num(answer.queue.followUp) ?? 0 };
            const [queueCounts, setQueueCounts] = core.s.queueCounts;
            setQueueCounts(keepIfEqual(queueCounts(), counts));
          }
          if (answer.subagents !== undefined) applySubagentAnswer(core, answer.subagents, asOf);
          takeStopEpisode(core, answer.stopEpisode);
        });
      }
      if (mode === "full") return replayPendingInteractions();
      return true;
    },
    (queued, next) => (queued === "full" || next === "full" ? "full" : "light"),
  );

  // --- pending interactions, queue, session record ---------------------------------------------------------

  let replayRun: Promise<boolean> | null = null;
  function replayPendingInteractions(): Promise<boolean> {
    if (replayRun) return replayRun;
    const workspace =
      (typeof core.s.meta[0]()?.workspace === "string" && (core.s.meta[0]()!.workspace as string)) ||
      core.deps.workspace ||
      core.deps.currentWorkspace?.() ||
      undefined;
    const run = (async () => {
      const lists = await Promise.allSettled([
        request("permissions:pending", (signal) => client.listPendingPermissions(workspace, { signal })),
        request("questions:pending", (signal) => client.listPendingQuestions(workspace, { signal })),
      ]);
      if (core.disposed) return false;
      const now = core.now();
      core.batch(() => {
        lists.forEach((list, index) => {
          if (list.status !== "fulfilled") return;
          const requests = record(list.value).requests;
          for (const raw of Array.isArray(requests) ? requests.filter(isRecord) : []) {
            if (raw.sessionId !== sessionId) continue;
            noteInteraction(core, index === 0 ? "permission" : "question", raw, num(raw.createdAt) ?? now);
          }
        });
      });
      return lists.every((list) => list.status === "fulfilled");
    })();
    replayRun = run;
    void run.finally(() => (replayRun = null));
    return run;
  }
  core.replayPendingInteractions = replayPendingInteractions;

  async function convergeQueue(): Promise<boolean> {
    const asked = core.rev.queue;
    try {
      const answer = record(
        await request("queue:converge", (signal) => client.loadQueueSnapshot(sessionId, { signal })),
      );
      core.batch(() => {
        takeStopEpisode(core, answer.stopEpisode);
        if (core.mode === "view" || core.rev.queue !== asked) return;
        const [queueCounts, setQueueCounts] = core.s.queueCounts;
        setQueueCounts(
          keepIfEqual(queueCounts(), { steering: num(answer.steering) ?? 0, followUp: num(answer.followUp) ?? 0 }),
        );
        if (Array.isArray(answer.items)) {
          const [queue, setQueue] = core.s.engineQueue;
          setQueue(keepIfEqual(queue(), readQueue(answer.items)));
        }
      });
      return true;
    } catch {
      return false;
    }
  }

  async function refreshSession(): Promise<boolean> {
    const asked = { meta: core.rev.meta, stats: core.rev.stats, busy: core.rev.busy };
    try {
      takeSessionRecord(await request("session:refresh", (signal) => client.getSession(sessionId, { signal })), asked);
      return true;
    } catch {
      return false;
    }
  }
  core.refreshSession = refreshSession;

  /** The hub's recovery: everything the stream may have missed, read again. */
  async function recoverRealtimeState(): Promise<boolean> {
    const runs = [reconcile("full"), syncGapAfterInitial(true, "reconnect"), replayPendingInteractions()];
    if (core.mode !== "view") runs.push(convergeQueue());
    const results = await Promise.all(runs);
    return results.every(Boolean);
  }

  return {
    loadInitial,
    loadOlder,
    syncGap: (force = false, reason = "manual") => syncGapAfterInitial(force, reason),
    reconcile: (mode: "light" | "full" = "full") => reconcile(mode),
    replayPendingInteractions,
    convergeQueue,
    refreshSession,
    recoverRealtimeState,
    dispose() {
      clock.clearTimeout(gapTimer);
      gapTimer = undefined;
      requests.abortAll();
    },
  };
}

/** The pages of a re-paging (newest first) as one page, oldest messages first. */
export function joinPages(pages: Json[]): Json {
  const newest = pages[0];
  const oldestFirst = [...pages].reverse();
  const list = (key: string) =>
    oldestFirst.flatMap((p) =>
      Array.isArray(p[key]) ? (p[key] as unknown[]) : isRecord(p[key]) ? Object.values(p[key] as Json) : [],
    );
  const joined: Json = {
    ...newest,
    messages: list("messages"),
    tools: list("tools"),
    subagents: list("subagents"),
    compactions: list("compactions"),
    meta: list("meta"),
    notices: list("notices"),
    ttsr: list("ttsr"),
    branchSummaries: list("branchSummaries"),
    fallbacks: list("fallbacks"),
    labels: Object.assign({}, ...oldestFirst.map((p) => (isRecord(p.labels) ? p.labels : {}))),
    nextCursor: pages[pages.length - 1].nextCursor,
  };
  const view = asViewFrame(newest.view);
  if (view) {
    const items = oldestFirst.flatMap((p) => {
      const frame = asViewFrame(p.view);
      return frame && frame.boot === view.boot && frame.epoch === view.epoch && Array.isArray(frame.items)
        ? frame.items
        : [];
    });
    joined.view = { ...view, items };
  }
  return joined;
}
