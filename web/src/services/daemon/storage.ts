import { type RequestInput, type RequestRow, route } from "../requestTable";
import { sendDaemonRoute } from "./sendRoute";

// The daemon's data-storage routes: where the data root lives, moving it elsewhere, and clearing
// one app's cache or data.

export const STORAGE_ROUTES = {
  status: route("GET /storage/status"),
  stats: route("GET /storage/stats"),
  move: route("POST /storage/move", "json"),
  cancel: route("POST /storage/cancel", "json"),
  resume: route("POST /storage/resume", "json"),
  clearCache: route("POST /storage/cache/{appId}/clear", "json"),
  purge: route("POST /storage/data/{appId}/purge", "json"),
  apps: route("GET /ext/list"),
} satisfies Record<string, RequestRow>;

export interface StorageClient {
  status(): Promise<unknown>;
  stats(): Promise<unknown>;
  apps(): Promise<unknown>;
  move(destination: string): Promise<unknown>;
  cancel(): Promise<unknown>;
  resume(): Promise<unknown>;
  clearCache(appId: string): Promise<unknown>;
  purge(appId: string): Promise<unknown>;
}

/** The failure text of a storage answer: the body's `error`, else its `message`, else the text, else "http_" + status. */
export function storageFailureText(status: number, text: string): string {
  try {
    const body: unknown = JSON.parse(text);
    if (body && typeof body === "object") {
      const { error, message } = body as { error?: unknown; message?: unknown };
      if (typeof error === "string" && error) return error;
      if (typeof message === "string" && message) return message;
    }
  } catch {
    // not JSON: the text itself
  }
  return text.trim() || `http_${status}`;
}

async function call(name: keyof typeof STORAGE_ROUTES, input: RequestInput = {}): Promise<unknown> {
  const { response } = await sendDaemonRoute(STORAGE_ROUTES[name], input);
  const text = await response.text().catch(() => "");
  if (!response.ok) throw new Error(storageFailureText(response.status, text));
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export const storageApi: StorageClient = {
  status: () => call("status"),
  stats: () => call("stats"),
  apps: () => call("apps"),
  move: (destination) => call("move", { body: { destination } }),
  cancel: () => call("cancel", { body: {} }),
  resume: () => call("resume", { body: {} }),
  clearCache: (appId) => call("clearCache", { params: { appId }, body: {} }),
  purge: (appId) => call("purge", { params: { appId }, body: {} }),
};
