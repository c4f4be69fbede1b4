import { invokeDesktop } from "../native/bridge";
import { DESKTOP_COMMANDS } from "../native/commands";
import { daemonUrl } from "../native/runtime";

// The daemon's extension event stream ("/ext/events"): one connection per page shared by every
// subscriber, reopened with back-off, and a daemon restart requested after four failures in a row.

export interface ExtensionEvent {
  type: string;
  [key: string]: unknown;
}

type Listener = (event: ExtensionEvent) => void;

const listeners = new Set<Listener>();
let source: EventSource | undefined;
let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
let failures = 0;
let restartRequested = false;

function deliver(event: ExtensionEvent): void {
  for (const listener of [...listeners]) {
    try {
      listener(event);
    } catch (error) {
      console.error("[ext-sse] listener failed", error);
    }
  }
}

function open(): void {
  if (listeners.size === 0 || (source && source.readyState !== EventSource.CLOSED)) return;
  const es = new EventSource(daemonUrl("/ext/events"));
  source = es;
  es.onopen = () => {
    failures = 0;
    restartRequested = false;
    deliver({ type: "__sse.open" });
  };
  es.onmessage = (message) => {
    let data: unknown;
    try {
      data = JSON.parse(String(message.data));
    } catch {
      return;
    }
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
    es.close();
    if (source === es) source = undefined;
    scheduleReconnect();
  };
}

function scheduleReconnect(): void {
  if (listeners.size === 0 || reconnectTimer !== undefined) return;
  failures += 1;
  if (failures >= 4 && !restartRequested) {
    restartRequested = true;
    const call = invokeDesktop(DESKTOP_COMMANDS.restartDaemon);
    if (call) {
      console.warn("[ext-sse] requested daemon restart after repeated SSE failures");
      call.catch((error) => console.warn("[ext-sse] restart_daemon invoke failed:", error));
    }
  }
  const delay = Math.min(1000 * 2 ** (failures - 1), 30_000);
  reconnectTimer = setTimeout(() => {
    reconnectTimer = undefined;
    open();
  }, delay);
}

export function subscribeExtensionEvents(listener: Listener): () => void {
  listeners.add(listener);
  if (source && source.readyState === EventSource.OPEN) {
    const current = source;
    queueMicrotask(() => {
      if (listeners.has(listener) && source === current) listener({ type: "__sse.open" });
    });
  }
  open();
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    source?.close();
    source = undefined;
    if (reconnectTimer !== undefined) clearTimeout(reconnectTimer);
    reconnectTimer = undefined;
    failures = 0;
  };
}
