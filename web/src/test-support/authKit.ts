import { vi } from "vitest";

// Shared by the sign-in tests: a fresh copy of the modules (their caches and timers are per page),
// a routed fetch stub that records every request, and signed-looking tokens.

export const DAEMON = "http://127.0.0.1:23478";
export const ACCOUNT = "http://127.0.0.1:18080";

export interface SentRequest {
  url: string;
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
  init: RequestInit;
}

export type Route = (request: SentRequest) => Response | Promise<Response>;

export function jsonResponse(body: unknown, status = 200, headers: Record<string, string> = {}): Response {
  return new Response(body === undefined ? "" : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
}

/** Stubs fetch; `route` answers every request. Returns the log of requests sent. */
export function stubFetch(route: Route): SentRequest[] {
  const sent: SentRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const url = String(input);
      const parsed = new URL(url);
      const request: SentRequest = {
        url,
        path: parsed.pathname,
        method: (init.method ?? "GET").toUpperCase(),
        headers: new Headers(init.headers),
        body: init.body,
        init,
      };
      sent.push(request);
      return route(request);
    }),
  );
  return sent;
}

/** A fetch answer that waits until `release` is called or the request's signal aborts. */
export function deferredResponse(request: SentRequest): { response: Promise<Response>; release: (r: Response) => void } {
  let release!: (r: Response) => void;
  const response = new Promise<Response>((resolve, reject) => {
    release = resolve;
    request.init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
  });
  return { response, release };
}

function base64url(text: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

/** An access token whose payload carries `claims` (the signature is never checked by the page). */
export function tokenFor(claims: Record<string, unknown>, salt = ""): string {
  return `${base64url('{"alg":"none"}')}.${base64url(JSON.stringify(claims))}.sig${salt}`;
}

export async function loadAuth() {
  vi.resetModules();
  // A fresh module graph loads Solid again; its duplicate-instance warning is noise here.
  delete (globalThis as { Solid$$?: unknown }).Solid$$;
  const accessToken = await import("../auth/accessToken");
  const pageAccessToken = await import("../auth/pageAccessToken");
  const cloudIdentity = await import("../auth/cloudIdentity");
  const desktopSession = await import("../auth/desktopSession");
  const gateway = await import("../services/cloud/gateway");
  const cloudToken = await import("../services/cloud/cloudToken");
  const authClient = await import("../auth/authClient");
  return { ...accessToken, ...pageAccessToken, ...cloudIdentity, ...desktopSession, ...gateway, ...cloudToken, ...authClient };
}

export function sentTo(sent: SentRequest[], path: string, method?: string): SentRequest[] {
  return sent.filter((r) => r.path === path && (method === undefined || r.method === method));
}
