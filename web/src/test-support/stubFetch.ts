import { vi } from "vitest";

export interface SentRequest {
  url: string;
  method: string;
  headers: Headers;
  body: BodyInit | null | undefined;
  signal: AbortSignal | null | undefined;
  cache: RequestCache | undefined;
}

type Responder = (request: SentRequest, index: number) => Response | Promise<Response>;

export const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });

/** A global fetch that records what was sent and answers from the given function (200 {} by default). */
export function stubFetch(responder: Responder = () => json({})) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const request: SentRequest = {
      url: String(input),
      method: init.method ?? "GET",
      headers: new Headers(init.headers),
      body: init.body,
      signal: init.signal,
      cache: init.cache,
    };
    sent.push(request);
    // Like the platform: a request whose signal is already aborted fails at once.
    if (init.signal?.aborted) throw init.signal.reason ?? new DOMException("aborted", "AbortError");
    return responder(request, sent.length - 1);
  });
  vi.stubGlobal("fetch", fetchMock);
  return { sent, fetchMock };
}
