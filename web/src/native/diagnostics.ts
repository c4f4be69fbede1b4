// The page's own diagnostics list: the last 40 things that went wrong (or were worth noting) in
// this window, kept on a page global so a developer can read it from the console.

export type DiagnosticLevel = "error" | "warn" | "info";

export interface DiagnosticEvent {
  timestamp: number;
  service: string;
  level: DiagnosticLevel;
  message: string;
}

export const MAX_DIAGNOSTIC_EVENTS = 40;
export const MAX_DIAGNOSTIC_MESSAGE = 4000;

declare global {
  interface Window {
    __VASK_DIAGNOSTIC_EVENTS__?: DiagnosticEvent[];
    __VASK_FRONTEND_DIAGNOSTICS_INSTALLED__?: boolean;
  }
}

function events(): DiagnosticEvent[] {
  if (!Array.isArray(window.__VASK_DIAGNOSTIC_EVENTS__)) window.__VASK_DIAGNOSTIC_EVENTS__ = [];
  return window.__VASK_DIAGNOSTIC_EVENTS__;
}

export function recordDiagnostic(message: string, level: DiagnosticLevel = "error", service = "frontend"): void {
  const list = events();
  const text = message.length > MAX_DIAGNOSTIC_MESSAGE ? `${message.slice(0, MAX_DIAGNOSTIC_MESSAGE)}...` : message;
  list.push({ timestamp: Date.now(), service, level, message: text });
  while (list.length > MAX_DIAGNOSTIC_EVENTS) list.shift();
}

/** A readable one-piece text for anything thrown or rejected. */
export function describeError(value: unknown, fallback: string): string {
  if (value instanceof Error) {
    const head = `${value.name || "Error"}: ${value.message || fallback}`;
    const stack = value.stack;
    if (!stack) return head;
    return stack.includes(value.message) ? stack : `${head}\n${stack}`;
  }
  if (typeof value === "string") return value;
  if (value === null || value === undefined) return fallback;
  try {
    const json = JSON.stringify(value);
    return json ? json : fallback;
  } catch {
    return String(value);
  }
}

/** Records uncaught errors and unhandled rejections of this page; once per page. */
export function installFrontendDiagnostics(): void {
  events();
  if (window.__VASK_FRONTEND_DIAGNOSTICS_INSTALLED__) return;
  window.__VASK_FRONTEND_DIAGNOSTICS_INSTALLED__ = true;
  window.addEventListener("error", (event: ErrorEvent) => {
    recordDiagnostic(describeError(event.error, event.message || "Unknown frontend error"));
  });
  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    recordDiagnostic(describeError(event.reason, "Unhandled promise rejection"));
  });
}
