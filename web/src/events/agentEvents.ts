import { accessTokenStore } from "../auth/pageAccessToken";
import { authClient } from "../auth/authClient";
import { cloudIdentityGeneration, cloudIdentityKey, friendOwnerId } from "../auth/cloudIdentity";
import { agentBaseUrl, isLoopbackHostname } from "../native/runtime";
import { resolveStoredImageUrls } from "../services/agent/storedImages";
import { type Clock, type TimerHandle, systemClock } from "../shared/clock";
import { createSseReconnectBackoff, stablePingCanResetBackoff, type SseReconnectBackoff } from "./backoff";
import { createEventLedger } from "./eventLedger";
import type { EventLedger, EventSink, LedgerFrame, ResyncRequest } from "./ledgerTypes";

// The engine's event streams: the global one ("/agent/events") and one per session. Every frame
// goes through an event ledger; this module owns the transport around it: tickets, the heartbeat
// time-out, reconnects with back-off, and turning the ledger's resync requests into reconnects and
// untrusted live epochs.

export const HEARTBEAT_TIMEOUT_MS = 40_000;
export const SSE_TICKET_TIMEOUT_MS = 1_500;
const SSE_TICKET_TIMEOUT_TEXT = "sse-ticket 1.5s 超时";

export type AgentEventsState = "connecting" | "reconnecting" | "open" | "closed";
export type AgentEventsCloseReason = "sequence_gap" | "heartbeat_timeout" | "error" | "manual";
export type AgentEventData = Record<string, unknown>;

/** The part of the platform's EventSource the stream uses (tests hand in their own). */
export interface EventSourceLike {
  addEventListener(type: string, listener: (event: { data?: unknown; lastEventId?: string }) => void): void;
  close(): void;
}

export interface AgentEventsOptions {
  sessionId?: string;
  onEvent: (data: AgentEventData) => unknown;
  /** Sinks for one frame's data; without them every frame goes to `onEvent`. */
  eventSinks?: readonly EventSink[] | ((data: AgentEventData) => readonly EventSink[]);
  onResync?: (request: ResyncRequest) => unknown;
  onStateChange?: (state: AgentEventsState) => void;
  onGap?: (gap: { expectedAfter: number; serverSeq: number }) => void;
  onHandlerError?: (error: unknown, data: AgentEventData) => void;
}

export interface AgentEventsOverrides {
  /** Replaces the whole ticket decision; null or empty means no ticket. */
  ticket?: () => string | null | undefined | Promise<string | null | undefined>;
  baseUrl?: string;
  createEventSource?: (url: string) => EventSourceLike;
  clock?: Clock;
  createBackoff?: () => SseReconnectBackoff;
}

export interface AgentEventsDiagnostics {
  state: AgentEventsState;
  generation: number;
  lastOpenAt: number | null;
  lastPingAt: number | null;
  lastBusinessAt: number | null;
  lastBusinessSeq: number;
  degraded: boolean;
  pending: number;
  unknownSinks: string[];
  reconnectCount: number;
  closeReason?: AgentEventsCloseReason;
}

export interface AgentEventsConnection {
  close(): void;
  readonly state: AgentEventsState;
  readonly consumer: EventLedger;
  diagnostics(): AgentEventsDiagnostics;
}

function isPromiseLike(value: unknown): value is PromiseLike<unknown> {
  return !!value && typeof (value as PromiseLike<unknown>).then === "function";
}

function ticketText(answer: unknown): string | null {
  if (typeof answer === "string") return answer || null;
  const ticket = answer && typeof answer === "object" ? (answer as { ticket?: unknown }).ticket : undefined;
  return typeof ticket === "string" && ticket ? ticket : null;
}

export function connectAgentEvents(
  options: AgentEventsOptions,
  overrides: AgentEventsOverrides = {},
): AgentEventsConnection {
  const clock = overrides.clock ?? systemClock;
  const now = () => clock.now();
  const createEventSource = overrides.createEventSource ?? ((url: string) => new EventSource(url));
  const backoff = (overrides.createBackoff ?? (() => createSseReconnectBackoff()))();
  const base = (overrides.baseUrl ?? agentBaseUrl()).replace(/\/+$/, "");
  const baseUrl = new URL(base);
  const sessionId = options.sessionId;
  const scope = JSON.stringify([cloudIdentityGeneration(), cloudIdentityKey(), baseUrl.origin, sessionId ?? "global"]);

  let state: AgentEventsState = "connecting";
  let closed = false;
  let source: EventSourceLike | null = null;
  let attempts = 0;
  let openedAt: number | null = null;
  let lastOpenAt: number | null = null;
  let lastPingAt: number | null = null;
  let lastBusinessAt: number | null = null;
  let reconnectCount = 0;
  let closeReason: AgentEventsCloseReason | undefined;
  let heartbeatTimer: TimerHandle;
  let reconnectTimer: TimerHandle;

  const setState = (next: AgentEventsState) => {
    if (state === next) return;
    state = next;
    options.onStateChange?.(next);
  };

  const handlerSink = (data: AgentEventData): EventSink => ({
    id: "event-handler",
    idempotent: false,
    apply() {
      const report = (error: unknown) => {
        options.onHandlerError?.(error, data);
        throw error;
      };
      let result: unknown;
      try {
        result = options.onEvent(data);
      } catch (error) {
        report(error);
      }
      // Synchronous handlers stay synchronous, so the ledger can commit the frame at once.
      return isPromiseLike(result) ? Promise.resolve(result).then(undefined, report) : result;
    },
  });

  const sinksFor = (frame: LedgerFrame): readonly EventSink[] => {
    const data = resolveStoredImageUrls(frame.data) as AgentEventData;
    lastBusinessAt = now();
    backoff.markHealthy();
    if (!options.eventSinks) return [handlerSink(data)];
    const own = typeof options.eventSinks === "function" ? options.eventSinks(data) : options.eventSinks;
    // The caller's sinks see the data with its image URLs resolved, as `onEvent` would.
    return own.map((sink) =>
      typeof sink?.apply === "function"
        ? { ...sink, apply: (f: LedgerFrame, identity) => sink.apply({ ...f, data }, identity) }
        : sink,
    );
  };

  const ledger = createEventLedger({
    scope,
    sinks: sinksFor,
    policy: { expectContiguous: sessionId === undefined },
    clock: now,
    onResync: async (request: ResyncRequest) => {
      if (request.reason === "gap") {
        options.onGap?.({ expectedAfter: request.committedCursor, serverSeq: request.requiredCursor });
        closeSource("sequence_gap");
        scheduleReconnect();
      }
      await options.onResync?.(request);
      if (closed) return;
      await ledger.settledApplications();
      if (closed) return;
      ledger.startUntrustedLiveEpoch({ generation: request.generation, boot: request.boot });
    },
  });

  function clearHeartbeat(): void {
    if (heartbeatTimer !== undefined) clock.clearTimeout(heartbeatTimer);
    heartbeatTimer = undefined;
  }

  function armHeartbeat(es: EventSourceLike): void {
    clearHeartbeat();
    heartbeatTimer = clock.setTimeout(() => {
      heartbeatTimer = undefined;
      if (source !== es) return;
      closeSource("heartbeat_timeout");
      scheduleReconnect();
    }, HEARTBEAT_TIMEOUT_MS);
  }

  function closeSource(reason?: AgentEventsCloseReason): void {
    clearHeartbeat();
    const es = source;
    source = null;
    openedAt = null;
    if (!es) return;
    if (reason) closeReason = reason;
    es.close();
  }

  function scheduleReconnect(): void {
    if (closed || reconnectTimer !== undefined) return;
    reconnectCount += 1;
    setState("reconnecting");
    reconnectTimer = clock.setTimeout(() => {
      reconnectTimer = undefined;
      connect();
    }, backoff.nextDelay());
  }

  async function daemonTicket(): Promise<string | null> {
    let timer: TimerHandle;
    const timeout = new Promise<never>((_, reject) => {
      timer = clock.setTimeout(() => reject(new Error(SSE_TICKET_TIMEOUT_TEXT)), SSE_TICKET_TIMEOUT_MS);
    });
    try {
      return ticketText(await Promise.race([authClient.issueSSETicket(), timeout]));
    } catch {
      return null;
    } finally {
      clock.clearTimeout(timer);
    }
  }

  /** The ticket for the next connection, null for none, or "retry" when only a ticket will do. */
  async function ticketForConnection(): Promise<string | null | "retry"> {
    if (overrides.ticket) {
      try {
        return (await overrides.ticket()) || null;
      } catch {
        return null;
      }
    }
    if (isLoopbackHostname(baseUrl.hostname) && !friendOwnerId()) return null;
    const ticket = await daemonTicket();
    if (ticket) return ticket;
    // EventSource cannot send headers, and a bearer token in a URL lands in server and proxy
    // logs: while signed in, wait for the daemon to issue a ticket rather than send the token.
    return accessTokenStore.get() ? "retry" : null;
  }

  function streamUrl(ticket: string | null): string {
    const path = sessionId === undefined ? "/agent/events" : `/agent/sessions/${encodeURIComponent(sessionId)}/events`;
    const url = new URL(base + path);
    if (ticket) url.searchParams.set("ticket", ticket);
    return url.toString();
  }

  function accept(event: string, data: unknown, lastEventId: string | undefined): void {
    const id = lastEventId ? lastEventId : undefined;
    void ledger.acceptFrame({ event, data, id }, ledger.diagnostics().connectionGeneration).catch(() => undefined);
  }

  function openSource(url: string): void {
    const es = createEventSource(url);
    source = es;
    armHeartbeat(es);
    es.addEventListener("open", () => {
      if (source !== es) return;
      openedAt = lastOpenAt = now();
      closeReason = undefined;
      armHeartbeat(es);
      setState("open");
    });
    es.addEventListener("message", (event) => {
      if (source !== es) return;
      armHeartbeat(es);
      accept("message", event.data, event.lastEventId);
    });
    es.addEventListener("ping", (event) => {
      if (source !== es) return;
      const at = now();
      lastPingAt = at;
      armHeartbeat(es);
      if (stablePingCanResetBackoff(openedAt, at)) backoff.markHealthy();
      accept("ping", event.data ?? "", event.lastEventId);
    });
    es.addEventListener("error", () => {
      if (source !== es) return;
      closeSource("error");
      scheduleReconnect();
    });
  }

  function connect(): void {
    if (closed) return;
    closeSource();
    if (reconnectTimer !== undefined) clock.clearTimeout(reconnectTimer);
    reconnectTimer = undefined;
    ledger.beginConnection();
    const attempt = ++attempts;
    setState(backoff.attempt === 0 ? "connecting" : "reconnecting");
    void ticketForConnection().then((ticket) => {
      // A newer attempt or a close while the ticket was on its way wins.
      if (closed || attempt !== attempts) return;
      if (ticket === "retry") {
        console.warn("[agent-sse] no SSE ticket from the daemon; retrying later");
        scheduleReconnect();
        return;
      }
      openSource(streamUrl(ticket));
    });
  }

  connect();

  return {
    close() {
      if (closed) return;
      closed = true;
      if (reconnectTimer !== undefined) clock.clearTimeout(reconnectTimer);
      reconnectTimer = undefined;
      ledger.close("manual");
      closeSource();
      closeReason = "manual";
      setState("closed");
    },
    get state() {
      return state;
    },
    consumer: ledger,
    diagnostics() {
      const d = ledger.diagnostics();
      return {
        state,
        generation: attempts,
        lastOpenAt,
        lastPingAt,
        lastBusinessAt,
        lastBusinessSeq: d.committedCursor,
        degraded: d.degraded,
        pending: d.pending,
        unknownSinks: d.unknownSinks,
        reconnectCount,
        closeReason: state === "open" ? undefined : closeReason,
      };
    },
  };
}
