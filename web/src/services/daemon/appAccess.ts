import { isRecord } from "../../shared/json";
import { extFetch, readJson } from "./extRoutes";

// Who may use a private app: the daemon's access record of an app the user published.

export interface AccessGrant {
  user_id: string;
  display_name?: string;
  phone_hint?: string;
}

export interface AccessRecord {
  visibility: "public" | "private";
  grants: AccessGrant[];
}

export type AccessChange = { visibility: "public" | "private" } | { grantPhone: string } | { revokeUserId: string };

/** The daemon's answer as it came; the callers read it, since the panel and the summary read it differently. */
export interface AccessAnswer {
  status: number;
  ok?: unknown;
  data?: unknown;
  error?: string;
  message?: string;
}

export interface AccessCallOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
}

async function answerOf(response: Response): Promise<AccessAnswer> {
  const body = await readJson(response);
  const record = isRecord(body) ? body : {};
  const text = (value: unknown) => (typeof value === "string" && value ? value : undefined);
  return {
    status: response.status,
    ok: record.ok,
    data: record.data,
    error: text(record.error),
    message: text(record.message),
  };
}

export async function readAppAccess(id: string, options: AccessCallOptions = {}): Promise<AccessAnswer> {
  return answerOf(await extFetch("readAppAccess", { params: { id }, ...options }));
}

export async function changeAppAccess(
  id: string,
  change: AccessChange,
  options: AccessCallOptions = {},
): Promise<AccessAnswer> {
  return answerOf(await extFetch("changeAppAccess", { params: { id }, body: change, ...options }));
}
