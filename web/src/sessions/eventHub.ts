import { type Accessor, createSignal } from "solid-js";
import type { AgentEventsConnection, AgentEventsOptions, AgentEventsState } from "../events/agentEvents";
import type { EventSink } from "../events/ledgerTypes";
import { t } from "../i18n";
import { createStoreContext } from "../shared/storeContext";
import type { ToastLevel } from "../ui/toast";
import { type EngineEvent, toEngineEvent } from "./engineEvent";

// The window's one engine event hub: it owns the global engine stream while anyone holds it, and
// turns every event into the list of sinks the event ledger applies, so that a failing subscriber
// makes the ledger recover instead of silently losing the event for that subscriber alone.

export type HubScope = "global" | "session-exact" | "session-wildcard";

/** A unit of work a subscriber does for one event; `idempotent` only where applying twice is harmless. */
export interface HubSink {
  id: string;
  idempotent: boolean;
  apply(event: EngineEvent): unknown;
}

/** A plain handler, or one that names its own sinks for each event. */
export type HubHandler = ((event: EngineEvent) => unknown) | { sinks(event: EngineEvent): readonly HubSink[] };

export type HubGap = { expectedAfter: number; serverSeq: number };
/** Answers a resync request by reloading what it owns; false (or a failure) when it could not. */
export type HubRecovery = () => boolean | void | Promise<boolean | void>;

export interface AgentEventHubDeps {
  /** Opens the engine's global stream: `connectAgentEvents` with the page's clock. */
  openStream(options: AgentEventsOptions): AgentEventsConnection;
  onIdentityChange(listener: () => void): () => void;
  onEngineAddressChange(listener: () => void): () => void;
  showToast(text: string, level: ToastLevel): void;
  /** The settings store's reload, for "config.updated" with key "settings". */
  reloadSettings(): unknown;
  /** The provider list's reload; the providers store is not part of the page yet. */
  reloadProviders?(): unknown;
}

export interface AgentEventHub {
  /** Holds the global stream open; the returned function releases this hold. */
  connect(): () => void;
  state: Accessor<AgentEventsState>;
  subscribeGlobal(handler: HubHandler): () => void;
  subscribeSession(workspace: string, sessionId: string, handler: HubHandler): () => void;
  subscribeSessionWildcard(sessionId: string, handler: HubHandler): () => void;
  onStateChange(listener: (state: AgentEventsState) => void): () => void;
  onGap(listener: (gap: HubGap) => void): () => void;
  /** Events a subscriber failed on: whoever owns that event's data should reload it. */
  onDirty(listener: (event: EngineEvent) => void): () => void;
  registerRecovery(recovery: HubRecovery): () => void;
  dispose(): void;
}

interface Subscription {
  id: string;
  handler: HubHandler;
}

const NOTICE_LEVELS = new Set<ToastLevel>(["info", "success", "warning", "error"]);

const sessionKey = (workspace: string, sessionId: string) => JSON.stringify([workspace, sessionId]);

function listenerSet<T extends unknown[]>() {
  const listeners = new Set<(...args: T) => void>();
  return {
    add(listener: (...args: T) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    emit(...args: T) {
      for (const listener of [...listeners]) {
        try {
          listener(...args);
        } catch (error) {
          console.error("[agent-event-hub] listener failed", error);
        }
      }
    },
  };
}

export function createAgentEventHub(deps: AgentEventHubDeps): AgentEventHub {
  const [state, setState] = createSignal<AgentEventsState>("closed");
  const globals = new Map<string, Subscription>();
  const exact = new Map<string, Map<string, Subscription>>();
  const wildcard = new Map<string, Map<string, Subscription>>();
  const stateListeners = listenerSet<[AgentEventsState]>();
  const gapListeners = listenerSet<[HubGap]>();
  const dirtyListeners = listenerSet<[EngineEvent]>();
  const recoveries = new Set<HubRecovery>();
  let handlerCount = 0;
  let registryCount = 0;
  let holders = 0;
  let stream: AgentEventsConnection | null = null;
  let disposed = false;

  function changeState(next: AgentEventsState): void {
    if (state() === next) return;
    setState(next);
    stateListeners.emit(next);
  }

  // The one place the provider list is reloaded from engine events.
  function reloadProviderList(): void {
    void Promise.resolve(deps.reloadProviders?.()).catch((error) =>
      console.warn("[agent-event-hub] provider reload failed", error),
    );
  }

  function globalSideEffect(event: EngineEvent): void {
    const data = event.data;
    switch (event.type) {
      case "notice": {
        const text = typeof data.text === "string" ? data.text : "";
        if (!text) return;
        if (text === "provider.respawn" || data.kind === "provider.respawn") {
          deps.showToast(t("settings.providers.respawnToast"), "info");
        } else if (data.toast === false) {
          console.info("[agent-notice] " + text);
        } else {
          const level = NOTICE_LEVELS.has(data.level as ToastLevel) ? (data.level as ToastLevel) : "info";
          deps.showToast(text, level);
        }
        return;
      }
      case "config.updated":
        if (data.key === "providers") reloadProviderList();
        else if (data.key === "settings") void Promise.resolve(deps.reloadSettings()).catch(() => undefined);
        return;
      case "provider.oauth":
        if (data.state === "completed") reloadProviderList();
        return;
    }
  }

  function describe(scope: string, event: EngineEvent): string {
    return `${scope} event=${event.type} session=${event.sessionId ?? "-"} seq=${event.seq ?? "-"}`;
  }

  /** A sink whose failure is logged, marks the event dirty and still fails, so the ledger's rules apply. */
  function guarded(
    id: string,
    scope: string,
    idempotent: boolean,
    event: EngineEvent,
    apply: () => unknown,
  ): EventSink {
    const fail = (error: unknown): never => {
      console.error("[agent-event-hub]", id, "subscriber failed", describe(scope, event), error);
      dirtyListeners.emit(event);
      throw error;
    };
    return {
      id,
      idempotent,
      apply() {
        let result: unknown;
        try {
          result = apply();
        } catch (error) {
          fail(error);
        }
        const pending = result as PromiseLike<unknown> | undefined;
        return typeof pending?.then === "function" ? Promise.resolve(pending).catch(fail) : result;
      },
    };
  }

  function addSinks(
    list: EventSink[],
    scope: HubScope,
    subscriptions: Iterable<Subscription> | undefined,
    event: EngineEvent,
  ): void {
    if (!subscriptions) return;
    for (const { id, handler } of [...subscriptions]) {
      if (typeof handler === "function") {
        list.push(guarded(`${scope}:${id}:apply`, scope, false, event, () => handler(event)));
        continue;
      }
      for (const sink of handler.sinks(event)) {
        list.push(guarded(`${scope}:${id}:${sink.id}`, scope, sink.idempotent, event, () => sink.apply(event)));
      }
    }
  }

  function sinksFor(data: Record<string, unknown>): readonly EventSink[] {
    const event = toEngineEvent(data) ?? { type: String(data.type), data: {} };
    const list: EventSink[] = [guarded("global-side-effect", "global", false, event, () => globalSideEffect(event))];
    addSinks(list, "global", globals.values(), event);
    if (event.sessionId !== undefined) {
      if (event.workspace !== undefined)
        addSinks(list, "session-exact", exact.get(sessionKey(event.workspace, event.sessionId))?.values(), event);
      addSinks(list, "session-wildcard", wildcard.get(event.sessionId)?.values(), event);
    }
    return list;
  }

  async function recover(): Promise<void> {
    const results = await Promise.all(
      [...recoveries].map((recovery) =>
        Promise.resolve()
          .then(recovery)
          .then(
            (done) => done !== false,
            (error) => {
              console.warn("[agent-event-hub] recovery failed", error);
              return false;
            },
          ),
      ),
    );
    if (results.includes(false)) throw new Error("event_recovery_incomplete");
  }

  function open(): void {
    const connection = deps.openStream({
      onEvent: () => undefined,
      eventSinks: sinksFor,
      onResync: recover,
      onStateChange: (next) => {
        if (stream === connection) changeState(next);
      },
      onGap: (gap) => {
        if (stream === connection) gapListeners.emit(gap);
      },
    });
    stream = connection;
    changeState(connection.state);
  }

  function close(): void {
    const connection = stream;
    stream = null;
    connection?.close();
    changeState("closed");
  }

  // The stream's scope embeds the identity and it reads its address once: either change needs a new one.
  const reopen = () => {
    if (!stream) return;
    close();
    open();
  };
  const unlisten = [deps.onIdentityChange(reopen), deps.onEngineAddressChange(reopen)];

  function subscribeIn<K>(table: Map<K, Map<string, Subscription>>, key: K, handler: HubHandler): () => void {
    const subscription = newSubscription(handler);
    let group = table.get(key);
    if (!group) table.set(key, (group = new Map()));
    group.set(subscription.id, subscription);
    return () => {
      const current = table.get(key);
      if (!current?.delete(subscription.id)) return;
      if (current.size === 0) table.delete(key);
    };
  }

  function newSubscription(handler: HubHandler): Subscription {
    const id = typeof handler === "function" ? `handler-${++handlerCount}` : `registry-${++registryCount}`;
    return { id, handler };
  }

  return {
    connect() {
      if (disposed) return () => undefined;
      holders += 1;
      if (holders === 1) open();
      let held = true;
      return () => {
        if (!held) return;
        held = false;
        holders -= 1;
        if (holders === 0) close();
      };
    },
    state,
    subscribeGlobal(handler) {
      const subscription = newSubscription(handler);
      globals.set(subscription.id, subscription);
      return () => void globals.delete(subscription.id);
    },
    subscribeSession: (workspace, sessionId, handler) => subscribeIn(exact, sessionKey(workspace, sessionId), handler),
    subscribeSessionWildcard: (sessionId, handler) => subscribeIn(wildcard, sessionId, handler),
    onStateChange: stateListeners.add,
    onGap: gapListeners.add,
    onDirty: dirtyListeners.add,
    registerRecovery(recovery) {
      recoveries.add(recovery);
      return () => void recoveries.delete(recovery);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const off of unlisten) off();
      holders = 0;
      close();
    },
  };
}

export const [AgentEventHubProvider, useAgentEventHub] = createStoreContext<AgentEventHub>("useAgentEventHub");
