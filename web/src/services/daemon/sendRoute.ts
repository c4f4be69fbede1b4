import { daemonBaseUrl } from "../../native/runtime";
import { type BuiltRequest, type RequestInput, type RequestRow, buildRequest } from "../requestTable";
import { daemonFetch } from "./client";

/**
 * One route of a daemon request table with the caller's values, sent with the local token; a body
 * goes as JSON. Values that would not build the request fail before anything is sent, the message
 * starting with `label`. HTTP errors are answers; only a network failure rejects.
 */
export async function sendDaemonRoute(
  row: RequestRow,
  input: RequestInput = {},
  options: { label?: string; init?: RequestInit } = {},
): Promise<{ request: BuiltRequest; response: Response }> {
  const base = daemonBaseUrl();
  const built = buildRequest(row, input, base);
  if (!built.ok)
    throw new Error(`${options.label ?? `daemon ${row.method} ${row.path}`}: ${built.reason} ${built.name}`);
  const { request } = built;
  const response = await daemonFetch(base + request.path, {
    method: request.method,
    body: request.body,
    headers: request.body === undefined ? undefined : { "Content-Type": "application/json" },
    ...options.init,
  });
  return { request, response };
}
