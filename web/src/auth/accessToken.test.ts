import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAuth } from "../test-support/authKit";
import { deferredResponse, json, type Responder, sentTo, stubFetch } from "../test-support/stubFetch";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Refresh answers from `answer`; returns the request log and a way to count token requests. */
async function setup(answer: Responder) {
  const { sent } = stubFetch((r, i) => (r.path === "/auth/token" ? answer(r, i) : json({})));
  const auth = await loadAuth();
  return { sent, auth, refreshes: () => sentTo(sent, "/auth/token").length };
}

describe("refresh schedule", () => {
  it.each([
    [30, 1_000],
    [61, 1_000],
    [3_600, 3_540_000],
  ])("refreshes a token of %i s after %i ms", async (expiresIn, delay) => {
    const { auth, refreshes } = await setup(() => json({ access_token: "t2", expires_in: 3_600 }));
    auth.accessTokenStore.set("t1", expiresIn);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(refreshes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(refreshes()).toBe(1);
    expect(auth.accessTokenStore.get()).toBe("t2");
  });

  it("sends one request for concurrent refreshes and tells the listeners", async () => {
    const { auth, refreshes } = await setup(() => json({ access_token: "t2", expires_in: 900 }));
    const sessions: Array<string | null> = [];
    const sets: string[] = [];
    auth.accessTokenStore.onSessionChange((t) => sessions.push(t));
    const off = auth.accessTokenStore.onSet((t) => sets.push(t));
    const results = await Promise.all([
      auth.accessTokenStore.refresh(),
      auth.accessTokenStore.refresh(),
      auth.authClient.refreshToken(),
    ]);
    expect(results.slice(0, 2)).toEqual(["t2", "t2"]);
    expect(refreshes()).toBe(1);
    off();
    auth.accessTokenStore.clear();
    expect(sessions).toEqual(["t2", null]);
    expect(sets).toEqual(["t2"]);
  });
});

describe("refresh failures", () => {
  it("keeps the token and retries after 30, 60, 120, 240, then 300 s", async () => {
    const { auth, refreshes } = await setup(() => json({ error: "cloud_refresh_unavailable", message: "later" }, 503));
    auth.accessTokenStore.set("t1", 30);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(refreshes()).toBe(1);
    for (const [n, waitS] of [30, 60, 120, 240, 300, 300].entries()) {
      await vi.advanceTimersByTimeAsync(waitS * 1000 - 1);
      expect(refreshes()).toBe(n + 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(refreshes()).toBe(n + 2);
    }
    expect(auth.accessTokenStore.get()).toBe("t1");
  });

  it.each([
    ["an empty answer", () => json({}), "refresh_empty"],
    ["a 500 without code", () => json({ message: "boom" }, 500), "boom"],
  ])("treats %s as a failure to retry, not a sign-out", async (_, answer, message) => {
    const { auth, refreshes } = await setup(answer);
    auth.accessTokenStore.set("t1", 3_600);
    await expect(auth.accessTokenStore.refresh()).rejects.toThrow(message);
    expect(auth.accessTokenStore.get()).toBe("t1");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(refreshes()).toBe(2);
  });

  it("gives up a refresh after 10 s as refresh_timeout, keeps the token and does not merge into the stuck request", async () => {
    const { auth, refreshes } = await setup((r) => deferredResponse(r).response);
    auth.accessTokenStore.set("t1", 3_600);
    const outcome = auth.accessTokenStore.refresh().catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(10_000);
    const error = await outcome;
    expect(error).toMatchObject({ message: "refresh_timeout" });
    expect(auth.isTerminalRefreshError(error)).toBe(false);
    expect(auth.accessTokenStore.get()).toBe("t1");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(refreshes()).toBe(2);
  });

  it.each([
    ["a 403 without code", () => json({ message: "forbidden" }, 403)],
    ["device_session_invalid", () => json({ error: "device_session_invalid" }, 400)],
  ])("signs out on %s and posts authExpired to the page", async (_, answer) => {
    const { auth, refreshes } = await setup(answer);
    const messages: unknown[] = [];
    const onMessage = (e: MessageEvent) => messages.push(e.data);
    window.addEventListener("message", onMessage);
    auth.accessTokenStore.set("t1", 3_600);
    await expect(auth.accessTokenStore.refresh()).rejects.toMatchObject({ name: "AuthRequestError" });
    expect(auth.accessTokenStore.get()).toBeNull();
    // The page delivers its own messages on a later turn.
    await vi.waitFor(() => expect(messages).toEqual([{ type: "authExpired" }]));
    window.removeEventListener("message", onMessage);
    await vi.advanceTimersByTimeAsync(400_000);
    expect(refreshes()).toBe(1);
  });

  it.each([
    [{ message: "refresh_timeout", status: 401 }, false],
    [{ code: "cloud_jwt_expired", status: 500 }, true],
    [{ code: "invalid_grant" }, true],
    [{ code: "native_login_disabled" }, true],
    [{ code: "network_error", status: 401 }, false],
    [{ code: "local_auth_required", status: 401 }, false],
    [{ code: "something_else", status: 401 }, true],
    [{ status: 403 }, true],
    [{ status: 500 }, false],
    [{ status: 0 }, false],
    ["refresh failed", false],
  ])("classifies %j as terminal: %j", async (error, terminal) => {
    const { isTerminalRefreshError } = await import("./accessToken");
    expect(isTerminalRefreshError(error)).toBe(terminal);
  });
});
