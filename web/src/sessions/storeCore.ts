import { type Accessor, type Setter, batch, createSignal } from "solid-js";
import type { AgentEventsState } from "../events/agentEvents";
import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import type { ToastLevel } from "../ui/toast";
import type { EngineEvent } from "./engineEvent";
import type { FrameScheduler } from "./frameScheduler";
import { isLocalId } from "./messages";
import type { ModelSpeedRecord } from "./modelSpeed";
import { createRecordMap } from "./records";
import type {
  InteractionRecord,
  Json,
  Marker,
  QueueCounts,
  QueueEntry,
  RetryBanner,
  StopEpisode,
  StoreMessage,
  SubagentRecord,
  TerminalReason,
  TimelineEntry,
  ToolRecord,
} from "./types";
import { type ViewState, createViewState } from "./viewProjection";

// The state one session store holds, shared by the modules that read history, apply events and
// load: records with their own signals, the message order, the markers, the counters that keep an
// answer from overwriting a newer event, and the store's signals.

type CallOptions = { signal?: AbortSignal };

/** The engine operations a session store reads with (the page's `agentApi` has them all). */
export interface SessionClient {
  getSession(sessionId: string, opts?: CallOptions): Promise<unknown>;
  getMessages(
    sessionId: string,
    page?: { cursor?: string; limit?: number; after?: string | number },
    opts?: CallOptions,
  ): Promise<unknown>;
  getReconcile(sessionId: string, mode?: string, opts?: CallOptions): Promise<unknown>;
  listPendingPermissions(workspace?: string, opts?: CallOptions): Promise<unknown>;
  listPendingQuestions(workspace?: string, opts?: CallOptions): Promise<unknown>;
  getTodos(sessionId: string, opts?: CallOptions): Promise<unknown>;
  loadQueueSnapshot(sessionId: string, opts?: CallOptions): Promise<unknown>;
}

/** Where a finished turn's reason goes next (the held queue and the loop plug in here). */
export interface TerminalHandOff {
  reason: TerminalReason;
  /** When the turn ended, if known. */
  at?: number;
  source: "status" | "reconcile";
}

export interface SessionStoreDeps {
  sessionId: string;
  /** The workspace the caller assumes the session belongs to. */
  workspace?: string;
  client: SessionClient;
  clock: Clock;
  storage: TextStorage;
  frames: FrameScheduler;
  /** The settings store's reader (the default verbosity). */
  getSetting?: (path: string) => unknown;
  toast?: (text: string, level: ToastLevel) => void;
  speedRecord?: ModelSpeedRecord;
  /** A last page the user's pointer already asked for. */
  prefetchedLastPage?: (sessionId: string, signal?: AbortSignal) => Promise<unknown> | undefined;
  currentWorkspace?: () => string | null;
}

export type Signal<T> = [Accessor<T>, Setter<T>];

function signal<T>(value: T, equals?: false): Signal<T> {
  return createSignal<T>(value, equals === false ? { equals: false } : undefined) as Signal<T>;
}

const signals = () => ({
  meta: signal<Json | null>(null),
  busy: signal(false),
  busySince: signal<number | null>(null),
  stats: signal<Json | null>(null),
  queueCounts: signal<QueueCounts>({ steering: 0, followUp: 0 }),
  engineQueue: signal<readonly QueueEntry[]>([]),
  todos: signal<readonly unknown[]>([]),
  retryBanner: signal<RetryBanner | null>(null),
  compacting: signal(false),
  activityIntent: signal(""),
  commands: signal<readonly unknown[]>([]),
  syncing: signal(false),
  loadingInitial: signal(false),
  loadingOlder: signal(false),
  olderLoadFailed: signal(false),
  nextCursor: signal<string | null>(null),
  sseState: signal<AgentEventsState>("closed"),
  sendingSince: signal<number | null>(null),
  abortUnconfirmed: signal(false),
  stopEpisode: signal<StopEpisode | null>(null),
  pendingInteraction: signal({ count: 0, title: "" }),
  labels: signal<Readonly<Record<string, readonly string[]>>>({}),
  turnUsage: signal<{ inputTokens: number; outputTokens: number } | null>(null),
  titleGenerating: signal(false),
  lastSpeed: signal<number | null>(null),
  timeline: signal<readonly TimelineEntry[]>([]),
});

export class StoreCore {
  readonly sessionId: string;
  readonly messages = createRecordMap<StoreMessage>();
  readonly tools = createRecordMap<ToolRecord>();
  readonly subagents = createRecordMap<SubagentRecord>();
  readonly subagentMessages = createRecordMap<readonly StoreMessage[]>();
  readonly interactions = createRecordMap<InteractionRecord>();
  readonly markers = createRecordMap<Marker>();
  /** Message ids in display order. */
  order: string[] = [];
  /** Marker ids by time. */
  readonly markerOrder: string[] = [];

  /** "events" until a history page carries a view; "view" from then on for good. */
  mode: "unknown" | "events" | "view" = "unknown";
  readonly view: ViewState = createViewState();
  /** The view's terminal last handed on, so each is handed on once. */
  lastTerminalKey: string | null = null;
  /** Messages this store has seen in the view's queue (their disappearance means something). */
  readonly everQueued = new Set<string>();
  /** Request ids of prompts this window sent. */
  readonly sentRequestIds = new Set<string>();

  // Counters read before a request and compared after it.
  readonly rev = { event: 0, meta: 0, stats: 0, busy: 0, todos: 0, queue: 0 };
  readonly messageRev = new Map<string, number>();
  /** Event revision of each tool's and subagent's last event: a page asked before it holds an older state. */
  readonly toolRev = new Map<string, number>();
  readonly subagentRev = new Map<string, number>();
  /** What events changed in the session record, by revision, so an answer asked earlier goes beneath them. */
  metaPatches: Array<[number, Json]> = [];
  readonly removedIds = new Set<string>();
  /** Event time of the last status, reconcile answer and queue state taken. */
  lastStatusAt = 0;
  lastReconcileAt = 0;
  lastQueueAt = 0;
  lastSeq: number | undefined;
  /** Raised by every dispose: answers from before are not used. */
  generation = 0;
  disposed = false;
  /** A busy last page with more history makes the next idle status fetch the last page. */
  lastPageOnIdle = false;
  gapPending = false;
  pagesLoaded = 0;
  /** Resolutions seen before their request, by request id. */
  readonly seenResolutions = new Map<string, Json>();
  currentInteractionTool: string | null = null;
  /** The last time this window sent a prompt (for pointing out an orphaned one). */
  lastSendAt = 0;
  turnStartedAt: number | null = null;

  readonly s = signals();
  readonly terminalHandlers = new Set<(handOff: TerminalHandOff) => void>();
  /** Writes several records and signals as one change. */
  readonly batch = batch;

  private readonly messageEntries = new Map<string, TimelineEntry>();
  private readonly markerEntries = new Map<string, TimelineEntry>();
  private liveCounter = 0;

  // Filled in by the modules that own them, so each can call the others.
  applyEvent: (event: EngineEvent, synthetic?: boolean) => void = () => undefined;
  syncGap: (force: boolean, reason: string) => Promise<boolean> = () => Promise.resolve(false);
  fetchLastPage: (label: string) => Promise<boolean> = () => Promise.resolve(false);
  replayPendingInteractions: () => Promise<boolean> = () => Promise.resolve(false);
  refreshSession: () => Promise<boolean> = () => Promise.resolve(false);
  recoverView: () => void = () => undefined;
  setGap: (pending: boolean) => void = () => undefined;
  bufferDelta: (messageId: string, partId: string, partType: string, delta: string) => void = () => undefined;
  flushDeltas: () => void = () => undefined;
  renderLater: (messageId: string) => void = () => undefined;
  recordSpeed: (message: StoreMessage) => void = () => undefined;
  recordSubagentSpeed: (subagentId: string, message: StoreMessage) => void = () => undefined;

  constructor(readonly deps: SessionStoreDeps) {
    this.sessionId = deps.sessionId;
  }

  now(): number {
    return this.deps.clock.now();
  }

  nextLiveId(prefix: string): string {
    return `${prefix}${this.now()}_${this.liveCounter++}`;
  }

  /** A message's event revision, raising the store's event counter. */
  touchMessage(id: string): void {
    this.messageRev.set(id, ++this.rev.event);
  }

  /** A tool's event revision, likewise. */
  touchTool(id: string): void {
    this.toolRev.set(id, ++this.rev.event);
  }

  /** A subagent's event revision, likewise. */
  touchSubagent(id: string): void {
    this.subagentRev.set(id, ++this.rev.event);
  }

  // --- markers ----------------------------------------------------------------------------------

  putMarker(marker: Marker): void {
    const had = this.markers.get(marker.id);
    this.markers.set(marker.id, marker);
    if (had && had.ts === marker.ts) return;
    const order = this.markerOrder;
    if (had) order.splice(order.indexOf(marker.id), 1);
    let lo = 0;
    let hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.markers.get(order[mid])!.ts <= marker.ts) lo = mid + 1;
      else hi = mid;
    }
    order.splice(lo, 0, marker.id);
  }

  dropMarker(id: string): boolean {
    if (!this.markers.delete(id)) return false;
    this.markerOrder.splice(this.markerOrder.indexOf(id), 1);
    return true;
  }

  // --- the message list -------------------------------------------------------------------------

  /** Index where a new engine message goes: before the local prompts waiting at the end. */
  tailIndex(): number {
    let at = this.order.length;
    while (at > 0) {
      const message = this.messages.get(this.order[at - 1]);
      if (!message || !(isLocalId(message.id) || message.pending || message.failed)) break;
      at -= 1;
    }
    return at;
  }

  insertMessage(message: StoreMessage, at = this.tailIndex()): void {
    this.messages.set(message.id, message);
    this.order.splice(at, 0, message.id);
  }

  removeMessage(id: string): boolean {
    const index = this.order.indexOf(id);
    if (index >= 0) this.order.splice(index, 1);
    return this.messages.delete(id) || index >= 0;
  }

  /** Takes a new message order: messages no longer in it are forgotten; the timeline is published. */
  setOrder(next: string[]): void {
    const previous = this.order;
    this.order = next;
    let same = previous.length === next.length;
    for (let i = 0; same && i < next.length; i++) same = previous[i] === next[i];
    if (!same) {
      const kept = new Set(next);
      for (const id of previous) if (!kept.has(id)) this.messages.delete(id);
    }
    this.publish();
  }

  /** Publishes the timeline (messages in order, markers placed by time) when it changed. */
  publish(): void {
    const out: TimelineEntry[] = [];
    const markers = this.markerOrder;
    let m = 0;
    for (const id of this.order) {
      const message = this.messages.get(id);
      if (!message) continue;
      while (m < markers.length && this.markers.get(markers[m])!.ts < message.createdAt)
        out.push(entry(this.markerEntries, "marker", markers[m++]));
      out.push(entry(this.messageEntries, "message", id));
    }
    while (m < markers.length) out.push(entry(this.markerEntries, "marker", markers[m++]));
    const [timeline, setTimeline] = this.s.timeline;
    const current = timeline();
    let same = current.length === out.length;
    for (let i = 0; same && i < out.length; i++) same = current[i] === out[i];
    if (!same) setTimeline(out);
  }

  /** The reason a turn ended goes on from here; the session actions plug in (see `onTerminal`). */
  handOffTerminal(handOff: TerminalHandOff): void {
    for (const handler of [...this.terminalHandlers]) {
      try {
        handler(handOff);
      } catch (error) {
        console.error("[session-store] terminal handler failed", error);
      }
    }
  }
}

function entry(cache: Map<string, TimelineEntry>, type: TimelineEntry["type"], id: string): TimelineEntry {
  let found = cache.get(id);
  if (!found) cache.set(id, (found = Object.freeze({ type, id })));
  return found;
}

export function createStoreCore(deps: SessionStoreDeps): StoreCore {
  return new StoreCore(deps);
}
