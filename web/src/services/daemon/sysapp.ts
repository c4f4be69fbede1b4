import { route } from "../requestTable";
import { sendDaemonRoute } from "./sendRoute";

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
  const { response } = await sendDaemonRoute(
    SYSAPP_ROUTES[name],
    { body },
    { label: name, init: { credentials: "omit" } },
  );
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
