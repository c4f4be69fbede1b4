import type { AgentEventsState } from "../events/agentEvents";
import type { Clock, TimerHandle } from "../shared/clock";
import type { ToastLevel } from "../ui/toast";
import type { EngineEvent } from "./engineEvent";
import type { AgentEventHub, HubSink } from "./eventHub";
import type { SessionStore } from "./sessionStore";

// A leased store follows its session while anyone looks at it: bound to the session's events,
// told of the stream's state, re-reading the engine after gaps, dirty events, focus and on a
// five-second tick, and answering the hub's recoveries.

export const SUPERVISION_TICK_MS = 5_000;
const AUDIT_EVERY = 6;

/** What the page tells a supervised store: whether it is seen, and when it gains focus or shows. */
export interface PageAttention {
  visible(): boolean;
  onAttention(listener: () => void): () => void;
}

export function documentAttention(): PageAttention {
  return {
    visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
    onAttention(listener) {
      if (typeof window === "undefined") return () => undefined;
      const onVisibility = () => {
        if (document.visibilityState !== "hidden") listener();
      };
      window.addEventListener("focus", listener);
      document.addEventListener("visibilitychange", onVisibility);
      return () => {
        window.removeEventListener("focus", listener);
        document.removeEventListener("visibilitychange", onVisibility);
      };
    },
  };
}

export interface SupervisionDeps {
  hub: AgentEventHub;
  clock: Clock;
  currentWorkspace: () => string | null;
  attention: PageAttention;
  toast?: (text: string, level: ToastLevel) => void;
}

export interface Supervision {
  /** Binds again (the session's workspace became known or changed). */
  rebind(): void;
  stop(): void;
}

function leaseClosed(): never {
  throw new Error("session_lease_closed");
}

export function superviseSession(store: SessionStore, deps: SupervisionDeps): Supervision {
  const { hub, clock } = deps;
  let stopped = false;
  let bound: string | null = null;
  let unbind: (() => void) | null = null;
  let rebound = false;
  let lastState: AgentEventsState = hub.state();
  let ticks = 0;
  const release = hub.connect();

  const workspaceNow = () => store.workspace() || deps.currentWorkspace() || "";

  const guard = (sink: HubSink): HubSink => ({
    ...sink,
    apply: (event) => (stopped ? leaseClosed() : sink.apply(event)),
  });

  function sinksFor(event: EngineEvent): HubSink[] {
    const sinks: HubSink[] = [...store.eventApplicationSinks(event)];
    const text = event.data.text;
    if (event.type === "todo.reminder" && typeof text === "string" && text) {
      sinks.push({ id: "todo-toast", idempotent: false, apply: () => deps.toast?.(text, "info") });
    }
    for (const [id, tap] of store.eventTaps()) sinks.push({ id, idempotent: false, apply: (e) => tap(e) });
    return sinks.map(guard);
  }

  const catchUp = (reason: string) => {
    void store.reconcile("full");
    void store.syncGap(false, reason);
  };

  function bind(): void {
    unbind?.();
    bound = workspaceNow();
    unbind = hub.subscribeSession(bound, store.sessionId, { sinks: sinksFor });
    void store.reconcile("full");
    void store.syncGap(true, "bind");
    void store.convergeQueue();
  }

  function onState(state: AgentEventsState): void {
    const previous = lastState;
    lastState = state;
    store.setSseState(state);
    if (state !== "open") return;
    void store.reconcile("full");
    if (previous === "reconnecting" || rebound) {
      rebound = false;
      void store.syncGap(false, "reconnect");
    }
  }

  const cleanups = [
    hub.onStateChange(onState),
    hub.onGap(() => catchUp("gap")),
    hub.onDirty((event) => {
      if (event.sessionId === store.sessionId && event.workspace === bound) catchUp("gap");
    }),
    deps.attention.onAttention(() => catchUp("gap")),
    hub.registerRecovery(() => store.recoverRealtimeState()),
  ];
  const tick: TimerHandle = clock.setInterval(() => {
    ticks += 1;
    if (workspaceNow() !== bound) {
      rebound = true;
      bind();
    }
    if (!deps.attention.visible()) return;
    void store.reconcile("light");
    if (ticks % AUDIT_EVERY === 0) void store.syncGap(false, "audit");
  }, SUPERVISION_TICK_MS);

  store.setSseState(hub.state());
  bind();

  return {
    rebind() {
      if (stopped) return;
      rebound = true;
      bind();
    },
    stop() {
      if (stopped) return;
      stopped = true;
      clock.clearInterval(tick);
      unbind?.();
      for (const cleanup of cleanups) cleanup();
      release();
    },
  };
}
