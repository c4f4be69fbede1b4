import { getDaemonLocalToken as daemonLocalToken } from "./daemonClient";
import { agentBaseUrl } from "../native/runtime";

export class EngineRequestError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
    this.name = "EngineRequestError";
  }
}

/**
 * A JSON request to the local engine with the local token. The full engine client (error envelope,
 * sign-in headers) builds on this.
 */
export async function engineRequest<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const headers: Record<string, string> = { accept: "application/json" };
  if (body !== undefined) headers["content-type"] = "application/json";
  const token = await daemonLocalToken();
  if (token) headers["X-Vask-Local-Token"] = token;
  const response = await fetch(agentBaseUrl() + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed: unknown = undefined;
  if (text) {
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = text;
    }
  }
  if (!response.ok) {
    const message =
      parsed && typeof parsed === "object" && typeof (parsed as { message?: unknown }).message === "string"
        ? (parsed as { message: string }).message
        : `${method} ${path} failed with ${response.status}`;
    throw new EngineRequestError(response.status, message);
  }
  return parsed as T;
}
