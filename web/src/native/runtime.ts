import { invokeDesktop, listenDesktop } from "./bridge";
import { DESKTOP_COMMANDS, DESKTOP_EVENTS } from "./commands";
import { describeError, installFrontendDiagnostics, recordDiagnostic } from "./diagnostics";
import { invalidateDaemonLocalToken } from "../services/daemon/client";

export const RUNTIME_INFO_KEYS = [
  "daemonUrl",
  "engineUrl",
  "environment",
  "appVersion",
  "accountBaseUrl",
  "vaskServerBaseUrl",
  "marketplaceUrl",
] as const;

export type RuntimeInfoKey = (typeof RUNTIME_INFO_KEYS)[number];
export type DesktopRuntimeInfo = Partial<Record<RuntimeInfoKey, string>>;

declare global {
  interface Window {
    __VASK_DESKTOP__?: DesktopRuntimeInfo;
  }
}

const DEFAULT_DAEMON_URL = "http://127.0.0.1:23478";
const DEFAULT_ENGINE_URL = "http://127.0.0.1:5231";
const DEFAULT_ACCOUNT_URL = "http://127.0.0.1:18080";
// Build settings; the shell normally supplies all three through the runtime information.
const BUILD_ACCOUNT_URL = import.meta.env.VITE_VASK_ACCOUNT_BASE_URL as string | undefined;
const BUILD_SERVER_URL = (import.meta.env.VITE_VASK_SERVER_BASE_URL as string | undefined) ?? "http://127.0.0.1:8910";
const BUILD_MARKETPLACE_URL =
  (import.meta.env.VITE_VASK_MARKETPLACE_URL as string | undefined) ?? "http://127.0.0.1:8910";

function clean(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed ? trimmed : undefined;
}

function base(value: unknown): string | undefined {
  const text = clean(value);
  return text === undefined ? undefined : text.replace(/\/+$/, "") || undefined;
}

function info(key: RuntimeInfoKey): string | undefined {
  return base(window.__VASK_DESKTOP__?.[key]);
}

function join(root: string, path: string): string {
  if (!path) return root;
  return root + (path.startsWith("/") ? path : `/${path}`);
}

export function daemonBaseUrl(): string {
  return info("daemonUrl") ?? DEFAULT_DAEMON_URL;
}

export function daemonUrl(path = ""): string {
  return join(daemonBaseUrl(), path);
}

export function agentBaseUrl(): string {
  return info("engineUrl") ?? DEFAULT_ENGINE_URL;
}

export function accountApiBaseUrl(): string {
  return info("accountBaseUrl") ?? base(BUILD_ACCOUNT_URL) ?? DEFAULT_ACCOUNT_URL;
}

export function vaskServerBaseUrl(): string {
  return info("vaskServerBaseUrl") ?? base(BUILD_SERVER_URL) ?? "";
}

export function vaskServerUrl(path = ""): string {
  return join(vaskServerBaseUrl(), path);
}

export function marketplaceBaseUrl(): string {
  return info("marketplaceUrl") ?? base(BUILD_MARKETPLACE_URL) ?? "";
}

/** Loopback by name only: the dotted form is checked for digits, not for ranges. */
export function isLoopbackHostname(host: string): boolean {
  const name = host.trim().toLowerCase();
  if (!name) return false;
  if (name === "localhost" || name.endsWith(".localhost")) return true;
  if (name === "::1" || name === "[::1]") return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name);
}

/** A port (1..65535) becomes a loopback URL; an http(s) URL is kept without trailing slashes. */
export function adoptableAddress(value: unknown): string | undefined {
  if (typeof value === "number") {
    return Number.isInteger(value) && value >= 1 && value <= 65535 ? `http://127.0.0.1:${value}` : undefined;
  }
  const text = clean(value);
  if (!text || !/^https?:\/\//i.test(text)) return undefined;
  return text.replace(/\/+$/, "") || undefined;
}

function replaceInfo(changes: DesktopRuntimeInfo): void {
  window.__VASK_DESKTOP__ = { ...window.__VASK_DESKTOP__, ...changes };
}

/** Points the daemon clients at a new address (from the shell's ready or fallback events). */
export function adoptDaemonPort(value: unknown): string | undefined {
  const url = adoptableAddress(value);
  if (!url) return undefined;
  replaceInfo({ daemonUrl: url });
  invalidateDaemonLocalToken();
  return url;
}

export type EngineAddressListener = (url: string) => void;

const engineAddressListeners = new Set<EngineAddressListener>();

/**
 * Tells whoever holds a connection to the engine that it now listens elsewhere. A stream reads its
 * address once when it connects, so without this it would keep knocking on the old port.
 */
export function onEngineAddressChange(listener: EngineAddressListener): () => void {
  engineAddressListeners.add(listener);
  return () => void engineAddressListeners.delete(listener);
}

export function adoptEnginePort(value: unknown): string | undefined {
  const url = adoptableAddress(value);
  if (!url) return undefined;
  const before = agentBaseUrl();
  replaceInfo({ engineUrl: url });
  if (url !== before) {
    for (const listener of [...engineAddressListeners]) {
      try {
        listener(url);
      } catch (error) {
        console.error("[runtime] engine address listener failed", error);
      }
    }
  }
  return url;
}

/** How the runtime information was settled: taken from the shell, refused by it, or no shell. */
export type RuntimeOutcome = "ready" | "error" | "no-shell";

const ADDRESS_KEYS: RuntimeInfoKey[] = [
  "daemonUrl",
  "engineUrl",
  "accountBaseUrl",
  "vaskServerBaseUrl",
  "marketplaceUrl",
];

/**
 * Installs the page's diagnostics handlers and takes the runtime information from the shell. Never
 * fails: outside the shell, or when the shell refuses, the defaults stay in force.
 */
export async function initDesktopRuntime(): Promise<RuntimeOutcome> {
  installFrontendDiagnostics();
  const call = invokeDesktop(DESKTOP_COMMANDS.desktopRuntimeInfo);
  if (!call) return "no-shell";
  try {
    const answer = (await call) ?? {};
    if (!ADDRESS_KEYS.some((key) => clean(answer[key]) !== undefined)) return "ready";
    const next: DesktopRuntimeInfo = { ...window.__VASK_DESKTOP__ };
    for (const key of RUNTIME_INFO_KEYS) {
      if (typeof answer[key] === "string") next[key] = answer[key];
    }
    window.__VASK_DESKTOP__ = next;
    return "ready";
  } catch (error) {
    recordDiagnostic(describeError(error, "Failed to initialize desktop runtime"));
    console.error("[VaskDesktop] failed to initialize desktop runtime", error);
    return "error";
  }
}

/** The query that opens a pop-out window's page. */
export function popoutQuery(label: string): string {
  return `?popout-window=${encodeURIComponent(label)}`;
}

/** The pop-out label of a page, or undefined for the main window. */
export function popoutLabelFromSearch(search: string): string | undefined {
  const value = new URLSearchParams(search).get("popout-window");
  return value && value.startsWith("popout:") ? value : undefined;
}

/** The daemon's ready event names its port, or (from older daemons) only its URL. */
export function adoptFromDaemonReady(payload: unknown): string | undefined {
  if (!payload || typeof payload !== "object") return undefined;
  const p = payload as { port?: unknown; daemon_url?: unknown };
  return adoptDaemonPort(p.port !== undefined && p.port !== null ? p.port : p.daemon_url);
}

export function adoptFromPortFallback(service: "daemon" | "engine", payload: unknown): string | undefined {
  const port = payload && typeof payload === "object" ? (payload as { port?: unknown }).port : undefined;
  return service === "daemon" ? adoptDaemonPort(port) : adoptEnginePort(port);
}

/** Follows the shell's announcements of where the daemon and the engine listen; returns the cleanup. */
export function followServiceAddresses(): () => void {
  const pending = [
    listenDesktop(DESKTOP_EVENTS.daemonReady, adoptFromDaemonReady),
    listenDesktop(DESKTOP_EVENTS.daemonPortFallback, (payload) => adoptFromPortFallback("daemon", payload)),
    listenDesktop(DESKTOP_EVENTS.enginePortFallback, (payload) => adoptFromPortFallback("engine", payload)),
  ];
  return () => {
    for (const p of pending)
      void p.then(
        (off) => off(),
        () => undefined,
      );
  };
}
