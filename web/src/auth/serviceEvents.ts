import { listenDesktop } from "../native/bridge";
import { DESKTOP_EVENTS } from "../native/commands";

// The shell's service announcements the sign-in code reacts to. Each resolves to an unsubscribe
// function; outside the shell nothing ever arrives and unsubscribing does nothing.

export interface DesktopAuthCallback {
  url?: string;
  state?: string;
}

export interface DaemonReadyPayload {
  port?: number;
}

export interface PortFallbackPayload {
  port?: number;
  occupant?: string;
}

type Unsubscribe = () => void;

function payloadObject<T>(payload: unknown): T {
  return (payload && typeof payload === "object" ? payload : {}) as T;
}

export function listenDesktopAuthCallback(callback: (payload: DesktopAuthCallback) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.desktopAuthCallback, (p) => callback(payloadObject<DesktopAuthCallback>(p)));
}

export function listenDaemonReady(callback: (payload: DaemonReadyPayload) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.daemonReady, (p) => callback(payloadObject<DaemonReadyPayload>(p)));
}

/** The payload carries nothing the interface relies on; it is passed on as it came. */
export function listenDaemonFatal(callback: (payload?: unknown) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.daemonFatal, (p) => callback(p));
}

export function listenEngineFatal(callback: (payload?: unknown) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.engineFatal, (p) => callback(p));
}

export function listenDaemonPortFallback(callback: (payload: PortFallbackPayload) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.daemonPortFallback, (p) => callback(payloadObject<PortFallbackPayload>(p)));
}

export function listenEnginePortFallback(callback: (payload: PortFallbackPayload) => void): Promise<Unsubscribe> {
  return listenDesktop(DESKTOP_EVENTS.enginePortFallback, (p) => callback(payloadObject<PortFallbackPayload>(p)));
}
