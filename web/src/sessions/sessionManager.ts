import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import type { ToastLevel } from "../ui/toast";
import type { AgentEventHub } from "./eventHub";
import { type FrameScheduler, pageFrameScheduler } from "./frameScheduler";
import type { ModelSpeedRecord } from "./modelSpeed";
import { type OptimisticPrompt, type SessionClient, type SessionStore, createSessionStore } from "./sessionStore";
import { type PageAttention, type Supervision, documentAttention, superviseSession } from "./supervision";

// The window's session stores: made on first lease, supervised while leased, kept (three at most)
// while unleased so going back to a session is instant, and disposed least recently used first.

export const MAX_STORES = 3;

export interface SessionManagerDeps {
  client: SessionClient;
  hub: AgentEventHub;
  clock: Clock;
  storage: TextStorage;
  /** Frames for one store (the page's animation frames by default). */
  frames?: () => FrameScheduler;
  getSetting?: (path: string) => unknown;
  toast?: (text: string, level: ToastLevel) => void;
  speedRecord?: ModelSpeedRecord;
  prefetchedLastPage?: (sessionId: string, signal?: AbortSignal) => Promise<unknown> | undefined;
  currentWorkspace: () => string | null;
  attention?: PageAttention;
  /** What is made with each store and ended with it (the session actions); returns its end. */
  attach?: (store: SessionStore) => () => void;
}

export interface LeaseOptions extends Partial<OptimisticPrompt> {
  /** The workspace the caller assumes the session belongs to. */
  workspace?: string;
}

export interface SessionLease {
  store: SessionStore;
  release(): void;
}

interface Entry {
  store: SessionStore;
  leases: number;
  lastUsed: number;
  supervision: Supervision | null;
  detach?: () => void;
}

export interface SessionManager {
  lease(sessionId: string, options?: LeaseOptions): SessionLease;
  /** The store of a session, if the manager holds one. */
  peek(sessionId: string): SessionStore | undefined;
  /** Ids of the stores held, least recently used first. */
  held(): string[];
  dispose(): void;
}

export function createSessionManager(deps: SessionManagerDeps): SessionManager {
  const entries = new Map<string, Entry>();
  const attention = deps.attention ?? documentAttention();
  let uses = 0;
  let disposed = false;

  function supervise(entry: Entry): void {
    entry.supervision = superviseSession(entry.store, {
      hub: deps.hub,
      clock: deps.clock,
      currentWorkspace: deps.currentWorkspace,
      attention,
      toast: deps.toast,
    });
  }

  function evict(): void {
    while (entries.size > MAX_STORES) {
      let oldest: [string, Entry] | undefined;
      for (const pair of entries)
        if (pair[1].leases === 0 && (!oldest || pair[1].lastUsed < oldest[1].lastUsed)) oldest = pair;
      if (!oldest) return;
      entries.delete(oldest[0]);
      oldest[1].detach?.();
      oldest[1].store.dispose();
    }
  }

  async function open(entry: Entry, assumed: string | undefined): Promise<void> {
    const { store } = entry;
    await store.loadInitial();
    if (store.disposed) return;
    if (store.workspace() && store.workspace() !== assumed) entry.supervision?.rebind();
    await store.syncGap(false, "load");
  }

  return {
    lease(sessionId, options = {}) {
      if (disposed) throw new Error("session manager disposed");
      let entry = entries.get(sessionId);
      const created = !entry;
      if (!entry) {
        const store = createSessionStore({
          sessionId,
          workspace: options.workspace,
          client: deps.client,
          clock: deps.clock,
          storage: deps.storage,
          frames: deps.frames?.() ?? pageFrameScheduler(deps.clock),
          getSetting: deps.getSetting,
          toast: deps.toast,
          speedRecord: deps.speedRecord,
          prefetchedLastPage: deps.prefetchedLastPage,
          currentWorkspace: deps.currentWorkspace,
        });
        entry = { store, leases: 0, lastUsed: 0, supervision: null };
        entries.set(sessionId, entry);
        entry.detach = deps.attach?.(store);
      }
      const held = entry;
      held.leases += 1;
      held.lastUsed = ++uses;
      if (options.text !== undefined && options.text !== "") {
        held.store.noteOptimisticUser({
          text: options.text,
          attachments: options.attachments,
          clientRequestId: options.clientRequestId,
          since: options.since,
        });
      }
      if (held.leases === 1) supervise(held);
      if (created) {
        void open(held, options.workspace);
        evict();
      }
      let released = false;
      return {
        store: held.store,
        release() {
          if (released) return;
          released = true;
          held.leases -= 1;
          if (held.leases > 0) return;
          held.supervision?.stop();
          held.supervision = null;
          evict();
        },
      };
    },
    peek: (sessionId) => entries.get(sessionId)?.store,
    held: () => [...entries].sort((a, b) => a[1].lastUsed - b[1].lastUsed).map(([id]) => id),
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const entry of entries.values()) {
        entry.supervision?.stop();
        entry.detach?.();
        entry.store.dispose();
      }
      entries.clear();
    },
  };
}

export const [SessionManagerProvider, useSessionManager] = createStoreContext<SessionManager>("useSessionManager");
