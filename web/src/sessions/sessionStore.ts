import type { Accessor } from "solid-js";
import type { AgentEventsState } from "../events/agentEvents";
import { createClientRequestId } from "../services/agent/ids";
import { createDisplayState } from "./displayState";
import { type EngineEvent, toEngineEvent } from "./engineEvent";
import type { HubSink } from "./eventHub";
import { applyStoreEvent } from "./eventTable";
import { installDeltaBuffer } from "./deltas";
import { createLiveFigures } from "./liveFigures";
import { createLoading } from "./loading";
import { isLocalId } from "./messages";
import { type SessionStoreDeps, type StoreCore, type TerminalHandOff, createStoreCore } from "./storeCore";
import type { InteractionRecord, Marker, StoreMessage, SubagentRecord, ToolRecord } from "./types";

export type { SessionClient, SessionStoreDeps, TerminalHandOff } from "./storeCore";

// One agent session in the page: its messages, tools, subagents, interactions, queue and status,
// read from the engine's history and kept current from its events, converging again after any
// loss. Records have their own signals, so the transcript re-renders only the rows that changed.

export interface OptimisticPrompt {
  text: string;
  attachments?: readonly unknown[];
  clientRequestId?: string;
  /** When the user sent it (the home's pending page started earlier). */
  since?: number;
  /** An id to show it under again (a held item, a retried prompt). */
  id?: string;
  /** Waiting for the engine to take it (true unless said otherwise). */
  pending?: boolean;
  steering?: boolean;
  /** Shown as a prompt this window holds back. */
  heldQueue?: boolean;
  /** Whether it starts the store's sending time (true unless said otherwise). */
  marksSending?: boolean;
}

const cores = new WeakMap<object, StoreCore>();

/** The state behind a store, for the session actions that live beside it. */
export function sessionCore(store: SessionStore): StoreCore {
  const core = cores.get(store);
  if (!core) throw new Error("not a session store");
  return core;
}

const VIEW_FRAMES = new Set(["session.view", "session.view.delta"]);

export function createSessionStore(deps: SessionStoreDeps) {
  const core = createStoreCore(deps);
  const deltas = installDeltaBuffer(core);
  core.applyEvent = (event, synthetic) => applyStoreEvent(core, event, synthetic);
  const figures = createLiveFigures(core);
  const display = createDisplayState(core);
  const loading = createLoading(core);
  const taps = new Map<string, (event: EngineEvent) => unknown>();
  let tapCount = 0;
  let optimisticCount = 0;

  {
    const workspace = deps.workspace || deps.currentWorkspace?.() || "default";
    try {
      const cached: unknown = JSON.parse(deps.storage.readText(`vask:agent-commands:${workspace}`) ?? "[]");
      if (Array.isArray(cached)) core.s.commands[1](cached);
    } catch {
      // a malformed cache reads as empty
    }
  }

  /** Applies one event of this session (data as the stream gives it, or already read). */
  function applyEvent(value: EngineEvent | Record<string, unknown>): void {
    const event = toEngineEvent(value);
    if (!event || (event.sessionId !== undefined && event.sessionId !== core.sessionId)) return;
    applyStoreEvent(core, event);
  }

  /** Resolves once the event shows: after the frame that draws a buffered delta. */
  function applyEventConfirmed(value: EngineEvent | Record<string, unknown>): Promise<void> {
    applyEvent(value);
    return deltas.flushed();
  }

  /** What applying an event means for the event ledger; only view frames may be applied twice. */
  function eventApplicationSinks(event: EngineEvent): HubSink[] {
    return [
      {
        id: "state",
        idempotent: VIEW_FRAMES.has(event.type),
        apply: async (e) => {
          await applyEventConfirmed(e);
          if (e.seq !== undefined) core.lastSeq = e.seq;
        },
      },
    ];
  }

  function tailMessages(keep: (message: StoreMessage) => boolean): StoreMessage[] {
    const timeline = core.s.timeline[0]();
    const out: StoreMessage[] = [];
    for (let i = timeline.length - 1; i >= 0; i--) {
      const entry = timeline[i];
      if (entry.type !== "message") continue;
      const message = core.messages.use(entry.id)();
      if (!message) continue;
      // Prompts not yet settled wait at the end of the list; the first settled message ends the search.
      if (!(isLocalId(message.id) || message.pending || message.failed)) break;
      if (keep(message)) out.push(message);
    }
    return out.reverse();
  }

  function title(): string {
    const value = core.s.meta[0]()?.title;
    return typeof value === "string" ? value : "";
  }

  const store = {
    sessionId: core.sessionId,

    // reading
    meta: core.s.meta[0],
    title,
    titleGenerating: core.s.titleGenerating[0],
    busy: core.s.busy[0],
    busySince: core.s.busySince[0],
    timeline: core.s.timeline[0],
    useMessage: (id: string): Accessor<StoreMessage | undefined> => core.messages.use(id),
    useTool: (id: string): Accessor<ToolRecord | undefined> => core.tools.use(id),
    useSubagent: (id: string): Accessor<SubagentRecord | undefined> => core.subagents.use(id),
    useSubagentMessages: (id: string): Accessor<readonly StoreMessage[]> => {
      const read = core.subagentMessages.use(id);
      return () => read() ?? [];
    },
    useInteraction: (id: string): Accessor<InteractionRecord | undefined> => core.interactions.use(id),
    getMessage: (id: string): StoreMessage | undefined => core.messages.get(id),
    getTool: (id: string): ToolRecord | undefined => core.tools.get(id),
    getMarker: (id: string): Marker | undefined => core.markers.get(id),
    useMarker: (id: string): Accessor<Marker | undefined> => core.markers.use(id),
    useLabels:
      (targetId: string): Accessor<readonly string[]> =>
      () =>
        core.s.labels[0]()[targetId] ?? [],
    /** How many times a record changed (per message, tool, subagent or interaction). */
    changeCount: (kind: "message" | "tool" | "subagent" | "interaction", id: string): number =>
      ({ message: core.messages, tool: core.tools, subagent: core.subagents, interaction: core.interactions })[
        kind
      ].version(id),
    currentActivity: figures.currentActivity,
    currentTurnUsage: figures.currentTurnUsage,
    outputSpeed: figures.outputSpeed,
    stats: core.s.stats[0],
    queue: () => ({ ...core.s.queueCounts[0](), items: core.s.engineQueue[0]() }),
    todos: core.s.todos[0],
    commands: core.s.commands[0],
    syncing: core.s.syncing[0],
    sseState: core.s.sseState[0],
    nextCursor: core.s.nextCursor[0],
    loadingInitial: core.s.loadingInitial[0],
    loadingOlder: core.s.loadingOlder[0],
    olderLoadFailed: core.s.olderLoadFailed[0],
    compacting: core.s.compacting[0],
    activityIntent: core.s.activityIntent[0],
    retryBanner: core.s.retryBanner[0],
    pendingInteraction: core.s.pendingInteraction[0],
    stopEpisode: core.s.stopEpisode[0],
    abortUnconfirmed: core.s.abortUnconfirmed[0],
    sendingSince: core.s.sendingSince[0],
    sending: () => core.s.sendingSince[0]() !== null,
    pendingZoneUsers: () => tailMessages((m) => m.role === "user" && !m.heldQueue && !m.failed),
    heldZoneUsers: () => tailMessages((m) => m.role === "user" && m.heldQueue === true),
    hasInFlightUser: () => tailMessages((m) => m.role === "user" && !m.heldQueue && !m.failed).length > 0,
    subagentList: (): SubagentRecord[] => {
      core.subagents.track();
      return core.subagents.values();
    },
    /** The session's workspace as the engine reports it, else the one the store was opened with. */
    workspace: (): string | undefined => {
      const value = core.s.meta[0]()?.workspace;
      return typeof value === "string" && value ? value : deps.workspace;
    },
    ...display,

    // loading
    loadInitial: loading.loadInitial,
    loadOlder: loading.loadOlder,
    syncGap: loading.syncGap,
    reconcile: loading.reconcile,
    recoverRealtimeState: loading.recoverRealtimeState,
    convergeQueue: loading.convergeQueue,
    replayPendingInteractions: loading.replayPendingInteractions,
    refreshSession: loading.refreshSession,

    // events
    applyEvent,
    applyEventConfirmed,
    eventApplicationSinks,
    flushDeltas: () => core.flushDeltas(),
    setSseState(state: AgentEventsState) {
      core.s.sseState[1](state);
      if (state !== "open" && core.view.ready && !core.view.needsSync) core.view.needsSync = true;
    },
    /** Listens to every event the store's binding receives; the returned function stops it. */
    tapEvents(listener: (event: EngineEvent) => unknown): () => void {
      const id = `tap-${++tapCount}`;
      taps.set(id, listener);
      return () => void taps.delete(id);
    },
    eventTaps: (): Array<[string, (event: EngineEvent) => unknown]> => [...taps],

    // actions
    /** Shows a prompt at once, before the engine has it; returns its local id. */
    noteOptimisticUser(prompt: OptimisticPrompt): string {
      const now = core.now();
      const id = prompt.id || `local_${now}_${optimisticCount++}`;
      const clientRequestId = prompt.clientRequestId || createClientRequestId();
      const message: StoreMessage = {
        id,
        role: "user",
        createdAt: prompt.since ?? now,
        parts: [{ id: "p_0", kind: "text", text: prompt.text }],
        pending: prompt.pending !== false,
        clientRequestId,
      };
      if (prompt.steering) message.steering = true;
      if (prompt.heldQueue) message.heldQueue = true;
      if (prompt.attachments?.length) message.localAttachments = prompt.attachments;
      if (!prompt.heldQueue) {
        core.sentRequestIds.add(clientRequestId);
        core.lastSendAt = now;
      }
      core.batch(() => {
        if (core.messages.get(id)) core.removeMessage(id);
        core.messages.set(id, message);
        core.order.push(id);
        if (prompt.marksSending !== false) core.s.sendingSince[1](prompt.since ?? now);
        core.publish();
      });
      return id;
    },
    /** The one place a finished turn's reason ("completed", "aborted", "error") is handed on. */
    onTerminal(handler: (handOff: TerminalHandOff) => void): () => void {
      core.terminalHandlers.add(handler);
      return () => void core.terminalHandlers.delete(handler);
    },

    dispose() {
      if (core.disposed) return;
      core.generation += 1;
      core.disposed = true;
      loading.dispose();
      deltas.dispose();
      taps.clear();
      core.terminalHandlers.clear();
    },
    get disposed() {
      return core.disposed;
    },
  };
  cores.set(store, core);
  return store;
}

export type SessionStore = ReturnType<typeof createSessionStore>;
