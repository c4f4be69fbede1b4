import { vi } from "vitest";

// One fetch stub for the clients' tests: it records every request and answers from the test's
// function, behaving like the platform where that matters (an aborted request fails).

export interface SentRequest {
  url: string;
  /** The URL's path, without query. */
  path: string;
  /** In capitals, GET when none was given. */
  method: string;
  headers: Headers;
  body: BodyInit | null | undefined;
  signal: AbortSignal | null | undefined;
  cache: RequestCache | undefined;
  init: RequestInit;
}

export type Responder = (request: SentRequest, index: number) => Response | Promise<Response>;

/** A JSON answer ("" for an undefined body). */
export function json(body: unknown, status = 200, headers: Record<string, string> = {}): Response {
  return new Response(body === undefined ? "" : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json", ...headers },
  });
}

/** A global fetch that records what was sent and answers from `responder` (200 {} by default). */
export function stubFetch(responder: Responder = () => json({})) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const request: SentRequest = {
      url,
      path: new URL(url).pathname,
      method: (init.method ?? "GET").toUpperCase(),
      headers: new Headers(init.headers),
      body: init.body,
      signal: init.signal,
      cache: init.cache,
      init,
    };
    sent.push(request);
    // Like the platform: a request whose signal is already aborted fails at once.
    if (init.signal?.aborted) throw init.signal.reason ?? new DOMException("aborted", "AbortError");
    return responder(request, sent.length - 1);
  });
  vi.stubGlobal("fetch", fetchMock);
  return { sent, fetchMock };
}

/** The requests sent to `path` (and with `method`, when given). */
export function sentTo(sent: SentRequest[], path: string, method?: string): SentRequest[] {
  return sent.filter((r) => r.path === path && (method === undefined || r.method === method));
}

/** An answer that waits until `release` is called, or fails when the request's signal aborts. */
export function deferredResponse(request: SentRequest): {
  response: Promise<Response>;
  release: (r: Response) => void;
} {
  let release!: (r: Response) => void;
  const response = new Promise<Response>((resolve, reject) => {
    release = resolve;
    request.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
  });
  return { response, release };
}
