import { type Accessor, createSignal, getOwner, onCleanup } from "solid-js";
import { invokeDesktop } from "../../native/bridge";
import { DESKTOP_COMMANDS } from "../../native/commands";
import { daemonUrl } from "../../native/runtime";
import { type Clock, type TimerHandle, systemClock } from "../../shared/clock";
import { createStoreContext } from "../../shared/storeContext";

// The daemon's extension event stream ("/ext/events"): one connection per page shared by every
// subscriber, reopened with back-off, a daemon restart requested after four failures in a row, and a
// watchdog for connections that hang while connecting or go quiet while claiming to be open (a
// half-open socket after sleep or a network change never reports an error by itself).

export interface ExtensionEvent {
  type: string;
  [key: string]: unknown;
}

export type ExtensionEventListener = (event: ExtensionEvent) => void;

/** The part of the platform's EventSource the hub uses. */
export interface ExtensionEventSource {
  readonly readyState: number;
  onopen: ((event: Event) => unknown) | null;
  onmessage: ((message: MessageEvent) => unknown) | null;
  onerror: ((event: Event) => unknown) | null;
  close(): void;
}

export interface ExtensionEventHubDeps {
  clock: Clock;
  /** Opens a connection to the daemon's stream at its current address. */
  open: () => ExtensionEventSource;
  /** Asks the shell to restart the daemon; undefined outside the shell. */
  restartDaemon: () => Promise<unknown> | undefined;
  /** Ends the hub: the connection, the reconnect and the watchdog. */
  signal?: AbortSignal;
}

export interface ExtensionEventHub {
  /** Every event from now on; the returned function unsubscribes (the last one closes the stream). */
  subscribe(listener: ExtensionEventListener): () => void;
  /** The latest event (null until one arrives), for as long as the calling owner lives. */
  latestEvent(): Accessor<ExtensionEvent | null>;
  /**
   * A number that grows by one whenever an extension is installed, removed or changes status. One
   * subscription serves every user, so an "ext.ui.show" becomes exactly one focus request.
   */
  changeCounter(): Accessor<number>;
}

export const WATCHDOG_INTERVAL_MS = 15_000;
export const STREAM_SILENCE_LIMIT_MS = 45_000;
const RESTART_AFTER_FAILURES = 4;
const OPEN_EVENT: ExtensionEvent = { type: "__sse.open" };
const CHANGE_TYPES: ReadonlySet<string> = new Set(["ext.installed", "ext.uninstalled", "ext.status.changed"]);
// EventSource's ready states.
const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 2;

function whileOwnerLives(cleanup: () => void): void {
  if (getOwner()) onCleanup(cleanup);
}

export function createExtensionEventHub(deps: ExtensionEventHubDeps): ExtensionEventHub {
  const { clock } = deps;
  const listeners = new Set<ExtensionEventListener>();
  let source: ExtensionEventSource | undefined;
  let reconnectTimer: TimerHandle;
  let watchdog: TimerHandle;
  let failures = 0;
  let restartRequested = false;
  let lastFrameAt = 0;
  let connectStartedAt: number | undefined;
  let silentKills = 0;
  let ended = false;

  function deliver(event: ExtensionEvent): void {
    for (const listener of [...listeners]) {
      try {
        listener(event);
      } catch (error) {
        console.error("[ext-sse] listener failed", error);
      }
    }
  }

  function dropSource(es: ExtensionEventSource): void {
    es.close();
    if (source === es) source = undefined;
    connectStartedAt = undefined;
  }

  function open(): void {
    if (ended || listeners.size === 0 || (source && source.readyState !== CLOSED)) return;
    const es = deps.open();
    source = es;
    connectStartedAt = clock.now();
    lastFrameAt = 0;
    es.onopen = () => {
      if (source !== es) return;
      connectStartedAt = undefined;
      failures = 0;
      restartRequested = false;
      lastFrameAt = clock.now();
      deliver(OPEN_EVENT);
    };
    es.onmessage = (message) => {
      if (source !== es) return;
      let data: unknown;
      try {
        data = JSON.parse(String(message.data));
      } catch {
        return;
      }
      lastFrameAt = clock.now();
      if (!data || typeof data !== "object" || typeof (data as ExtensionEvent).type !== "string") return;
      const event = data as ExtensionEvent;
      if (event.type === "ext.heartbeat") return;
      if (event.type === "ext.shell.reload") {
        console.info("[ext-sse] 收到 ext.shell.reload：整窗重载（重置 webview 宿主）");
        window.location.reload();
        return;
      }
      deliver(event);
    };
    es.onerror = () => {
      if (source !== es) return;
      dropSource(es);
      scheduleReconnect();
    };
  }

  function requestDaemonRestart(): void {
    restartRequested = true;
    const call = deps.restartDaemon();
    if (!call) return;
    call.then(
      () => console.warn("[ext-sse] requested daemon restart after repeated SSE failures"),
      (error) => console.warn("[ext-sse] restart_daemon invoke failed:", error),
    );
  }

  function scheduleReconnect(): void {
    if (ended || listeners.size === 0 || reconnectTimer !== undefined) return;
    failures += 1;
    if (failures >= RESTART_AFTER_FAILURES && !restartRequested) requestDaemonRestart();
    const delay = Math.min(1000 * 2 ** (failures - 1), 30_000);
    reconnectTimer = clock.setTimeout(() => {
      reconnectTimer = undefined;
      open();
    }, delay);
  }

  function checkStream(): void {
    const es = source;
    if (!es) return;
    const now = clock.now();
    if (
      es.readyState === CONNECTING &&
      connectStartedAt !== undefined &&
      now - connectStartedAt >= STREAM_SILENCE_LIMIT_MS
    ) {
      console.warn("[ext-sse] 事件流建连超时——关闭当前连接并按原退避重连");
      dropSource(es);
      scheduleReconnect();
      return;
    }
    if (es.readyState === OPEN && now - lastFrameAt > STREAM_SILENCE_LIMIT_MS) {
      silentKills += 1;
      console.warn(
        "[ext-sse] 事件流静默判死（OPEN 但 " +
          STREAM_SILENCE_LIMIT_MS +
          "ms 无任何帧，疑似半开假活连接）——主动断开重连（第 " +
          silentKills +
          " 次）。若反复出现请重启 Vask 桌面端。",
      );
      dropSource(es);
      open();
    }
  }

  /** Everything that runs while somebody listens stops; the next subscriber starts it again. */
  function stop(): void {
    if (source) dropSource(source);
    if (reconnectTimer !== undefined) clock.clearTimeout(reconnectTimer);
    reconnectTimer = undefined;
    if (watchdog !== undefined) clock.clearInterval(watchdog);
    watchdog = undefined;
    failures = 0;
  }

  function subscribe(listener: ExtensionEventListener): () => void {
    if (ended) return () => {};
    listeners.add(listener);
    if (source && source.readyState === OPEN) {
      const current = source;
      queueMicrotask(() => {
        if (listeners.has(listener) && source === current && current.readyState === OPEN) listener(OPEN_EVENT);
      });
    }
    open();
    if (watchdog === undefined) watchdog = clock.setInterval(checkStream, WATCHDOG_INTERVAL_MS);
    let subscribed = true;
    return () => {
      if (!subscribed) return;
      subscribed = false;
      listeners.delete(listener);
      if (listeners.size === 0) stop();
    };
  }

  function latestEvent(): Accessor<ExtensionEvent | null> {
    const [latest, setLatest] = createSignal<ExtensionEvent | null>(null, { equals: false });
    whileOwnerLives(subscribe((event) => setLatest(() => event)));
    return latest;
  }

  const [changeCount, setChangeCount] = createSignal(0);
  let counterUsers = 0;
  let counterOff: (() => void) | undefined;

  function countChange(event: ExtensionEvent): void {
    if (CHANGE_TYPES.has(event.type)) {
      setChangeCount((n) => n + 1);
    } else if (event.type === "ext.ui.show" && typeof event.pluginId === "string" && event.pluginId) {
      window.dispatchEvent(new CustomEvent("vask:ext.focus", { detail: { pluginId: event.pluginId } }));
    }
  }

  function changeCounter(): Accessor<number> {
    counterUsers += 1;
    if (counterUsers === 1) counterOff = subscribe(countChange);
    whileOwnerLives(() => {
      counterUsers -= 1;
      if (counterUsers > 0) return;
      counterOff?.();
      counterOff = undefined;
    });
    return changeCount;
  }

  deps.signal?.addEventListener(
    "abort",
    () => {
      ended = true;
      listeners.clear();
      stop();
    },
    { once: true },
  );

  return { subscribe, latestEvent, changeCounter };
}

/** The page's hub on the daemon's current address; the shell restarts the daemon when asked. */
export function createDaemonExtensionEventHub(signal?: AbortSignal): ExtensionEventHub {
  return createExtensionEventHub({
    clock: systemClock,
    open: () => new EventSource(daemonUrl("/ext/events")),
    restartDaemon: () => invokeDesktop(DESKTOP_COMMANDS.restartDaemon),
    signal,
  });
}

export const [ExtensionEventsProvider, useExtensionEvents] =
  createStoreContext<ExtensionEventHub>("useExtensionEvents");
