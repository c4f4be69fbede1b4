import { daemonBaseUrl } from "../../native/runtime";
import { buildRequest, route } from "../requestTable";
import { daemonFetch } from "./client";

// The daemon's system apps: opening URLs, files at a line, diffs, and revealing files in the file
// manager through the user's own applications.

export const SYSAPP_ROUTES = {
  dispatchIntent: route("POST /sysapp/intent/dispatch", "json"),
  open: route("POST /sysapp/open", "json"),
  fileChanges: route("POST /sysapp/file-changes", "json"),
  openExternal: route("POST /sysapp/open-external", "json"),
} as const;

export type SysappRoute = keyof typeof SYSAPP_ROUTES;

/** The daemon's answer as its callers read it: ok, or the reason it gave. */
export interface SysappAnswer {
  ok: boolean;
  error?: string;
}

/**
 * Calls one system-app route. The daemon answers {ok, error?}: a non-2xx status or ok other than
 * true is a failure carrying the daemon's `error`, else "HTTP" and the status. Only a network
 * failure rejects.
 */
export async function callSysapp(name: SysappRoute, body: unknown): Promise<SysappAnswer> {
  const base = daemonBaseUrl();
  const built = buildRequest(SYSAPP_ROUTES[name], { body }, base);
  if (!built.ok) throw new Error(`${name}: ${built.reason} ${built.name}`);
  const response = await daemonFetch(base + built.request.path, {
    method: built.request.method,
    headers: { "Content-Type": "application/json" },
    body: built.request.body,
    credentials: "omit",
  });
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    answer = undefined;
  }
  const record = answer && typeof answer === "object" ? (answer as { ok?: unknown; error?: unknown }) : {};
  if (response.ok && record.ok === true) return { ok: true };
  const error = typeof record.error === "string" && record.error ? record.error : `HTTP ${response.status}`;
  return { ok: false, error };
}
