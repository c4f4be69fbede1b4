import { type Accessor, type Setter, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";
import { isRecord } from "../shared/json";
import { FriendServiceError, isFriendServiceError } from "../services/friends/serviceError";
import {
  type PendingKey,
  type SendIntent,
  checkPendingKey,
  openSealedRecord,
  sealIntent,
  storageScope,
} from "./pendingSeal";
import type { PendingStore } from "./pendingStore";

// Messages to friends are intents in the page before they are requests the daemon accepted. The
// queue shows each with its phase, sends at most four at a time and never two of one conversation
// at once (so a conversation keeps its order), and, when the daemon offers durable storage, keeps
// every waiting or failed intent sealed on disk so a reload or crash resends it; the daemon's
// idempotency key makes a resend of an already accepted message harmless.

export type SendPhase = "saving" | "queued" | "sending" | "accepted" | "failed";

export interface SendRow {
  id: string;
  conversation: string;
  text: string;
  createdAt: number;
  files: { name: string; size: number }[];
  phase: SendPhase;
  error?: string;
  requestId?: string;
}

export interface ListedMessage {
  direction?: unknown;
  requestId?: unknown;
  clientRequestKey?: unknown;
  createdAt?: unknown;
}

export interface FriendSendDeps {
  clock: Clock;
  store: PendingStore;
  /** The signed-in account (`owner`: its user id, or null) and its revision, which rises on every change. */
  owner: { owner(): string | null; revision(): number; onChange(listener: () => void): () => void };
  /** The account service's base URL: half of the storage scope. */
  accountServiceUrl(): string;
  /** The daemon's current pending key (reception GET "pending-key"). */
  fetchPendingKey(): Promise<unknown>;
  /** Reception POST "send" with the body. */
  receptionSend(body: Record<string, unknown>): Promise<unknown>;
  /** Friend command "send" or "reply" with the body as parameters. */
  command(operation: "send" | "reply", params: Record<string, unknown>): Promise<unknown>;
  /** The text key an error is shown with (a row's `error`, ready for `t`). */
  errorTextKey(error: unknown): string;
}

export interface StagedSend {
  saved: Promise<void>;
  finished: Promise<void>;
}

export interface FriendSendQueue {
  enqueue(intent: SendIntent): Promise<void>;
  stage(intent: SendIntent): StagedSend;
  retry(id: string): Promise<void>;
  retryStage(id: string): StagedSend;
  restore(intent: SendIntent): void;
  reconcile(conversation: string, messages: readonly ListedMessage[]): void;
  reset(): void;
}

export interface FriendSendState {
  friendSendQueue: FriendSendQueue;
  localFriendSends: Accessor<SendRow[]>;
  setLocalFriendSends: Setter<SendRow[]>;
  pendingStorageError: Accessor<string>;
  setPendingStorageError: Setter<string>;
  configurePendingStorage(enabled: boolean, identity?: string | null): void;
  restoreFriendSends(force?: boolean): Promise<void>;
  dispose(): void;
}

export const MAX_QUEUE_ROWS = 100;
const MAX_ACTIVE_SENDS = 4;
const RESTORE_PAST_MS = 86_400_000;
const RESTORE_FUTURE_MS = 30_000;
const RATE_LIMITED = "friend_message_rate_limited";
const RATE_RETRY_MS = 30_000;
const RATE_RETRIES = 3;

interface Entry {
  row: SendRow;
  payload: SendIntent["payload"];
}

interface Job {
  id: string;
  scope: string;
  revision: number;
  generation: number;
  done: () => void;
}

const ignore = () => undefined;

export function createFriendSendState(deps: FriendSendDeps): FriendSendState {
  const [localFriendSends, setLocalFriendSends] = createSignal<SendRow[]>([]);
  const [pendingStorageError, setPendingStorageError] = createSignal("");

  const entries = new Map<string, Entry>();
  let jobs: Job[] = [];
  const busy = new Set<string>();
  let active = 0;
  let generation = 0;
  let chain: Promise<unknown> = Promise.resolve();

  let durable = false;
  let storageIdentity: string | null = null;
  let cachedKey: { owner: string; revision: number; key: Promise<PendingKey> } | null = null;
  let restoredOwner: string | null = null;
  let restoring: { owner: string; revision: number; run: Promise<void> } | null = null;

  // Rate-limited rows come back on their own after the cooldown the "rate" text promises.
  const rateRetries = new Map<string, number>();
  const rateTimers = new Map<string, TimerHandle>();

  const publish = () => setLocalFriendSends([...entries.values()].map((entry) => ({ ...entry.row })));
  const update = (id: string, change: (row: SendRow) => SendRow) => {
    const entry = entries.get(id);
    if (!entry) return;
    entry.row = change(entry.row);
    publish();
  };
  const fail = (id: string, error: string) => update(id, (row) => ({ ...row, phase: "failed", error }));

  const currentScope = (): string | null => {
    const owner = deps.owner.owner();
    return owner === null ? null : storageScope(deps.accountServiceUrl(), owner);
  };
  const restoreKey = () => {
    const scope = currentScope();
    return scope === null ? null : `${deps.owner.revision()}:${scope}`;
  };
  const stale = () => new FriendServiceError("stale_owner_context", 403);

  function intentOf({ row, payload }: Entry): SendIntent {
    const { phase, error: _error, requestId: _requestId, ...rest } = row;
    return { ...rest, payload, ...(phase === "failed" ? { failed: true as const } : {}) };
  }

  function pendingKey(): Promise<PendingKey> {
    const owner = deps.owner.owner();
    const revision = deps.owner.revision();
    if (owner === null) return Promise.reject(stale());
    if (!cachedKey || cachedKey.owner !== owner || cachedKey.revision !== revision) {
      const entry = {
        owner,
        revision,
        key: deps.fetchPendingKey().then((answer) => checkPendingKey(answer).key),
      };
      entry.key.catch(() => {
        if (cachedKey === entry) cachedKey = null;
      });
      cachedKey = entry;
    }
    return cachedKey.key.then((key) => {
      if (deps.owner.owner() !== owner || deps.owner.revision() !== revision) throw stale();
      return key;
    });
  }

  async function persist(id: string): Promise<void> {
    if (!durable) return;
    const scope = currentScope();
    if (scope === null) throw stale();
    const key = await pendingKey();
    const entry = entries.get(id);
    if (!entry) return;
    await deps.store.put(await sealIntent(intentOf(entry), key, scope));
  }

  function unpersist(id: string): void {
    const scope = currentScope();
    if (!durable || scope === null) return;
    deps.store.remove(scope, id).catch(ignore);
  }

  function saveAndSchedule(id: string): StagedSend {
    const scope = currentScope();
    const revision = deps.owner.revision();
    const gen = generation;
    const unchanged = () => currentScope() === scope && deps.owner.revision() === revision && generation === gen;
    const saved = chain.then(async () => {
      if (scope === null || !unchanged()) throw stale();
      await persist(id);
    });
    chain = saved.catch(ignore);
    const finished = saved.then(
      () => {
        update(id, (row) => (row.phase === "saving" ? { ...row, phase: "queued" } : row));
        return schedule(id);
      },
      (error) => {
        if (unchanged() && entries.has(id)) fail(id, deps.errorTextKey(error));
      },
    );
    return { saved, finished };
  }

  function schedule(id: string): Promise<void> {
    const scope = currentScope();
    if (scope === null) {
      entries.delete(id);
      publish();
      return Promise.resolve();
    }
    return new Promise<void>((done) => {
      jobs.push({ id, scope, revision: deps.owner.revision(), generation, done });
      pump();
    });
  }

  const jobIsCurrent = (job: Job) =>
    job.generation === generation && job.revision === deps.owner.revision() && job.scope === currentScope();

  function pump(): void {
    while (active < MAX_ACTIVE_SENDS) {
      const index = jobs.findIndex((job) => {
        const entry = entries.get(job.id);
        return !entry || !busy.has(`${job.revision}:${entry.row.conversation}`);
      });
      if (index < 0) return;
      const [job] = jobs.splice(index, 1);
      const entry = entries.get(job.id);
      if (!entry || !jobIsCurrent(job)) {
        job.done();
        continue;
      }
      const busyKey = `${job.revision}:${entry.row.conversation}`;
      busy.add(busyKey);
      active += 1;
      update(job.id, (row) => ({ ...row, phase: "sending" }));
      void send(job, intentOf(entries.get(job.id)!)).finally(() => {
        if (job.generation === generation) {
          busy.delete(busyKey);
          active -= 1;
        }
        job.done();
        pump();
      });
    }
  }

  async function send(job: Job, intent: SendIntent): Promise<void> {
    const { kind, body } = intent.payload;
    try {
      const answer =
        kind === "reception"
          ? await deps.receptionSend(structuredClone(body))
          : await deps.command(kind, structuredClone(body));
      if (!jobIsCurrent(job)) return;
      const requestId = isRecord(answer) ? answer.requestId : undefined;
      if (typeof requestId !== "string" || requestId === "") throw new FriendServiceError("invalid_response", 502);
      const state = (answer as Record<string, unknown>).state;
      if (state === "rejected" || state === "expired") {
        const code = (answer as Record<string, unknown>).rejectionCode;
        const error = new FriendServiceError(typeof code === "string" && code ? code : "friend_request_failed", 409);
        fail(job.id, deps.errorTextKey(error));
        afterRateLimit(job.id, error);
      } else {
        const createdAt = (answer as Record<string, unknown>).createdAt;
        rateRetries.delete(job.id);
        update(job.id, (row) => ({
          ...row,
          phase: "accepted",
          requestId,
          ...(typeof createdAt === "number" && Number.isFinite(createdAt) ? { createdAt } : {}),
        }));
      }
      unpersist(job.id);
    } catch (error) {
      if (job.generation !== generation) return;
      fail(job.id, deps.errorTextKey(error));
      if (!jobIsCurrent(job)) return;
      persist(job.id).catch(ignore);
      afterRateLimit(job.id, error);
    }
  }

  function afterRateLimit(id: string, error: unknown): void {
    if (!isFriendServiceError(error) || error.code !== RATE_LIMITED) return;
    const attempts = (rateRetries.get(id) ?? 0) + 1;
    if (attempts > RATE_RETRIES) {
      rateRetries.delete(id);
      return;
    }
    rateRetries.set(id, attempts);
    const gen = generation;
    rateTimers.set(
      id,
      deps.clock.setTimeout(() => {
        rateTimers.delete(id);
        if (gen === generation && entries.get(id)?.row.phase === "failed") void retryRow(id).finished;
      }, RATE_RETRY_MS),
    );
  }

  function cancelRateRetry(id: string): void {
    const timer = rateTimers.get(id);
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    rateTimers.delete(id);
    rateRetries.delete(id);
  }

  function retryRow(id: string): StagedSend {
    const entry = entries.get(id);
    if (!entry || entry.row.phase !== "failed") return { saved: Promise.resolve(), finished: Promise.resolve() };
    update(id, ({ error: _error, ...row }) => ({ ...row, phase: "queued" }));
    return saveAndSchedule(id);
  }

  function stage(intent: SendIntent): StagedSend {
    if (entries.size >= MAX_QUEUE_ROWS) throw new FriendServiceError("friend_outbox_full", 409);
    const { payload, failed: _failed, ...row } = structuredClone(intent);
    entries.set(row.id, { row: { ...row, phase: "saving" }, payload });
    publish();
    return saveAndSchedule(row.id);
  }

  function restore(intent: SendIntent): void {
    if (entries.has(intent.id) || entries.size >= MAX_QUEUE_ROWS) return;
    const { payload, failed, ...row } = structuredClone(intent);
    const now = deps.clock.now();
    let phase: SendPhase = "queued";
    let error: string | undefined;
    if (row.createdAt < now - RESTORE_PAST_MS || row.createdAt > now + RESTORE_FUTURE_MS) {
      phase = "failed";
      error = "friends.pendingNeedsReview";
    } else if (failed) {
      phase = "failed";
      error = "friends.error";
    }
    entries.set(row.id, { row: { ...row, phase, ...(error ? { error } : {}) }, payload });
    publish();
    if (phase === "queued") void schedule(row.id);
  }

  function reconcile(conversation: string, messages: readonly ListedMessage[]): void {
    const outgoing = messages.filter((message) => message.direction === "out");
    const requestIds = new Set(outgoing.map((m) => m.requestId).filter((v) => typeof v === "string"));
    const keys = new Set(outgoing.map((m) => m.clientRequestKey).filter((v) => typeof v === "string"));
    // The service lists times as Unix ms or as ISO text; rows keep Unix ms.
    const times = messages
      .map((m) => (typeof m.createdAt === "string" ? Date.parse(m.createdAt) : m.createdAt))
      .filter((v): v is number => typeof v === "number" && Number.isFinite(v));
    const oldest = times.length ? Math.min(...times) : undefined;
    let changed = false;
    for (const [id, { row }] of entries) {
      if (row.conversation !== conversation) continue;
      const listed = (row.requestId !== undefined && requestIds.has(row.requestId)) || keys.has(row.id);
      const superseded = row.phase === "accepted" && oldest !== undefined && row.createdAt < oldest;
      if (!listed && !superseded) continue;
      entries.delete(id);
      cancelRateRetry(id);
      unpersist(id);
      changed = true;
    }
    if (changed) publish();
  }

  function reset(): void {
    generation += 1;
    entries.clear();
    const waiting = jobs;
    jobs = [];
    busy.clear();
    active = 0;
    chain = Promise.resolve();
    for (const id of [...rateTimers.keys()]) cancelRateRetry(id);
    rateRetries.clear();
    for (const job of waiting) job.done();
    publish();
  }

  function configurePendingStorage(enabled: boolean, identity?: string | null): void {
    if (identity && identity !== storageIdentity) {
      storageIdentity = identity;
      cachedKey = null;
      restoredOwner = null;
    }
    durable = enabled;
    if (enabled && deps.owner.owner() !== null) pendingKey().catch(ignore);
  }

  async function runRestore(owner: string, revision: number, scope: string): Promise<void> {
    const current = () => deps.owner.owner() === owner && deps.owner.revision() === revision;
    try {
      const records = await deps.store.list(scope);
      if (!current()) return;
      if (records.length === 0) {
        restoredOwner = restoreKey();
        setPendingStorageError("");
        return;
      }
      const key = await pendingKey();
      if (!current()) return;
      durable = true;
      const opened: SendIntent[] = [];
      let failures = 0;
      for (const record of records) {
        try {
          opened.push(await openSealedRecord(record, key, scope));
        } catch {
          failures += 1;
        }
      }
      if (!current()) return;
      setPendingStorageError(failures > 0 ? "pendingRestoreFailed" : "");
      for (const intent of opened.sort((a, b) => a.createdAt - b.createdAt)) restore(intent);
      restoredOwner = restoreKey();
    } catch {
      if (current()) setPendingStorageError("pendingRestoreFailed");
    }
  }

  async function restoreFriendSends(force = false): Promise<void> {
    if (force && !restoring) {
      cachedKey = null;
      restoredOwner = null;
      setPendingStorageError("");
    }
    const owner = deps.owner.owner();
    const scope = currentScope();
    if (owner === null || scope === null || restoredOwner === restoreKey()) return;
    const revision = deps.owner.revision();
    if (restoring && restoring.owner === owner && restoring.revision === revision) return restoring.run;
    const run = runRestore(owner, revision, scope).finally(() => {
      if (restoring?.run === run) restoring = null;
    });
    restoring = { owner, revision, run };
    return run;
  }

  const stopOwnerWatch = deps.owner.onChange(() => {
    reset();
    cachedKey = null;
    durable = false;
    storageIdentity = null;
    restoredOwner = null;
    restoring = null;
    setPendingStorageError("");
  });

  const friendSendQueue: FriendSendQueue = {
    enqueue: async (intent) => stage(intent).finished,
    stage,
    retry: (id) => {
      cancelRateRetry(id);
      return retryRow(id).finished;
    },
    retryStage: (id) => {
      cancelRateRetry(id);
      return retryRow(id);
    },
    restore,
    reconcile,
    reset,
  };

  return {
    friendSendQueue,
    localFriendSends,
    setLocalFriendSends,
    pendingStorageError,
    setPendingStorageError,
    configurePendingStorage,
    restoreFriendSends,
    dispose: () => {
      stopOwnerWatch();
      reset();
    },
  };
}
