import { accessTokenStore } from "../../auth/pageAccessToken";
import { friendOwnerId } from "../../auth/cloudIdentity";
import { agentBaseUrl } from "../../native/runtime";
import { daemonAuthHeaders, invalidateDaemonLocalToken } from "../daemon/client";
import { AgentApiError, isAgentAuthChallenge, parseErrorEnvelope } from "./errors";
import { resolveStoredImageUrls } from "./storedImages";
import { encodeWorkspaceHeader, getCurrentWorkspace } from "./workspace";

/** The signed-in account's access token, or null. */
export function currentAccessToken(): string | null {
  return accessTokenStore.get();
}

export interface AgentRequest {
  method: string;
  /** Path with its parameters already encoded, plus the query. */
  path: string;
  /** Already serialised: the pipeline may send it up to three times. */
  body?: string | Blob;
  headers?: HeadersInit;
  signal?: AbortSignal;
  /** The request is abandoned (a TimeoutError) after this long. */
  timeoutMs?: number;
}

/** How a successful answer is handed back: parsed JSON (the default), its text, or the answer itself. */
export type AnswerKind = "json" | "text" | "response";

async function identityHeaders(request: AgentRequest): Promise<Headers> {
  const headers = new Headers(request.headers);
  for (const [name, value] of Object.entries(await daemonAuthHeaders())) {
    if (!headers.has(name)) headers.set(name, value);
  }
  const owner = friendOwnerId();
  if (owner && !headers.has("x-vask-friend-owner")) headers.set("x-vask-friend-owner", owner);
  const token = currentAccessToken();
  if (token) headers.set("Authorization", `Bearer ${token}`);
  const workspace = getCurrentWorkspace();
  if (workspace && !headers.has("X-Tond-Workspace")) headers.set("X-Tond-Workspace", encodeWorkspaceHeader(workspace));
  if (request.body !== undefined && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
  return headers;
}

async function isChallenge(response: Response): Promise<boolean> {
  if (response.status !== 401) return false;
  return isAgentAuthChallenge(401, await response.clone().text());
}

/**
 * Sends with the page's identity. A challenge is first blamed on a stale local token, then on an
 * expired sign-in; after that the answer stands, so a broken sign-in costs at most three requests.
 */
export async function sendAgentRequest(request: AgentRequest, signal = request.signal): Promise<Response> {
  const send = async () =>
    fetch(agentBaseUrl() + request.path, {
      method: request.method,
      headers: await identityHeaders(request),
      body: request.body,
      signal,
    });
  const first = await send();
  if (!(await isChallenge(first))) return first;
  invalidateDaemonLocalToken();
  const second = await send();
  if (!(await isChallenge(second)) || !currentAccessToken()) return second;
  try {
    await accessTokenStore.refresh();
  } catch {
    return second;
  }
  return send();
}

async function readAnswer(response: Response, kind: AnswerKind): Promise<unknown> {
  if (!response.ok) {
    const text = await response.text();
    throw new AgentApiError(response.status, parseErrorEnvelope(response.status, text));
  }
  if (response.status === 204) return undefined;
  if (kind === "response") return response;
  const text = await response.text();
  if (kind === "text") return text;
  return resolveStoredImageUrls(JSON.parse(text) as unknown);
}

function withTimeout(signal: AbortSignal | undefined, timeoutMs: number | undefined) {
  if (timeoutMs === undefined) return { signal, done: () => {} };
  const controller = new AbortController();
  const onAbort = () => controller.abort(signal?.reason);
  if (signal?.aborted) onAbort();
  else signal?.addEventListener("abort", onAbort, { once: true });
  const timer = setTimeout(
    () => controller.abort(new DOMException("The engine took too long", "TimeoutError")),
    timeoutMs,
  );
  return {
    signal: controller.signal,
    done: () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    },
  };
}

/** One engine operation: the pipeline, then the answer read as asked (non-2xx becomes AgentApiError). */
export async function agentRequest(request: AgentRequest, kind: AnswerKind = "json"): Promise<unknown> {
  const limit = withTimeout(request.signal, request.timeoutMs);
  try {
    return await readAnswer(await sendAgentRequest(request, limit.signal), kind);
  } finally {
    limit.done();
  }
}

/** The engine's health, asked anonymously: it must answer even before anyone signs in. */
export async function agentHealth(signal?: AbortSignal): Promise<unknown> {
  const response = await fetch(`${agentBaseUrl()}/agent/health`, { method: "GET", cache: "no-store", signal });
  return readAnswer(response, "json");
}
