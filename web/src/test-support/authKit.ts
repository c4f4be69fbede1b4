import { vi } from "vitest";

// Shared by the sign-in tests: a fresh copy of the modules (their caches and timers are per page)
// and signed-looking tokens. Requests are stubbed with stubFetch.

export const DAEMON = "http://127.0.0.1:23478";
export const ACCOUNT = "http://127.0.0.1:18080";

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
  return {
    ...accessToken,
    ...pageAccessToken,
    ...cloudIdentity,
    ...desktopSession,
    ...gateway,
    ...cloudToken,
    ...authClient,
  };
}
