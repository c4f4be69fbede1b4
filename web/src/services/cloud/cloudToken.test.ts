import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAuth, tokenFor } from "../../test-support/authKit";
import { json, sentTo, stubFetch } from "../../test-support/stubFetch";

const USER_A = tokenFor({ sub: "1001" });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("cloud access token", () => {
  it.each([
    ["120", 120, 120],
    ["3600", 600, 600],
    [null, 60, 60],
  ])("cools down after a 429 with Retry-After %j for %i s", async (header, cooldownS, firstRetryAfter) => {
    let limited = true;
    const { sent } = stubFetch(() =>
      limited
        ? json({ error: "rate_limited", message: "busy" }, 429, header ? { "Retry-After": header } : {})
        : json({ access_token: "ct", user_name: "Ann" }),
    );
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 7200);

    await expect(auth.getCloudAccessToken()).rejects.toMatchObject({ name: "AuthRequestError", status: 429 });
    limited = false;
    await vi.advanceTimersByTimeAsync(1_500);
    const error = await auth.getCloudAccessToken().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(auth.CloudAccessTokenError);
    expect(error).toMatchObject({
      status: 429,
      code: "rate_limited_cooldown",
      retryAfter: firstRetryAfter - 1,
      message: `云端凭据处于限流冷却中，约 ${firstRetryAfter - 1} 秒后重试`,
    });
    await vi.advanceTimersByTimeAsync(cooldownS * 1000 - 2_000);
    await expect(auth.getCloudAccessToken()).rejects.toMatchObject({ code: "rate_limited_cooldown", retryAfter: 1 });
    expect(sentTo(sent, "/auth/cloud-provider-token")).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(500);
    await expect(auth.getCloudAccessToken()).resolves.toMatchObject({ accessToken: "ct" });
    expect(sentTo(sent, "/auth/cloud-provider-token")).toHaveLength(2);
  });

  it("never hands a token minted for one app to another app or to the host", async () => {
    const { sent } = stubFetch((r) =>
      json({ access_token: `ct-${r.headers.get("X-Vask-App-Id") ?? "host"}`, user_name: "Ann" }),
    );
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 7200);
    const [a, b, host] = await Promise.all([
      auth.getCloudAccessToken("app-a"),
      auth.getCloudAccessToken("app-b"),
      auth.getCloudAccessToken(),
    ]);
    expect([a.accessToken, b.accessToken, host.accessToken]).toEqual(["ct-app-a", "ct-app-b", "ct-host"]);
    expect(sentTo(sent, "/auth/cloud-provider-token").map((r) => r.headers.get("X-Tond-App-Id"))).toEqual([
      "app-a",
      "app-b",
      null,
    ]);

    // Cached per app for five minutes, and dropped with a new access token.
    await auth.getCloudAccessToken("app-a");
    expect(sentTo(sent, "/auth/cloud-provider-token")).toHaveLength(3);
    auth.accessTokenStore.set(tokenFor({ sub: "1001" }, "-2"), 7200);
    await auth.getCloudAccessToken("app-a");
    expect(sentTo(sent, "/auth/cloud-provider-token")).toHaveLength(4);
  });

  it("completes a missing user name from the profile, and fails on an answer without a token", async () => {
    let answer: Record<string, unknown> = { access_token: "ct", user_id: 1001 };
    stubFetch((r) => (r.path === "/api/v1/user/profile" ? json({ nickname: "Nick" }) : json(answer)));
    const auth = await loadAuth();
    await expect(auth.getCloudAccessToken()).resolves.toEqual({ accessToken: "ct", userId: "1001", userName: "Nick" });

    auth.clearCloudAccessTokenCache();
    answer = {};
    await expect(auth.getCloudAccessToken()).rejects.toMatchObject({
      name: "CloudAccessTokenError",
      status: 502,
      code: "missing_cloud_token",
      message: "daemon 返回的 cloud-provider-token 响应缺少 access_token",
    });
  });

  it("clears the desktop session on a daemon 401 and reloads the page once within five minutes", async () => {
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload, origin: window.location.origin });
    const { sent } = stubFetch(() => json({ error: "not_logged_in", message: "gone" }, 401));
    const auth = await loadAuth();
    auth.initDesktopSession("sess-1");
    auth.accessTokenStore.set(USER_A, 7200);

    await expect(auth.getCloudAccessToken()).rejects.toMatchObject({ status: 401, targetKind: "daemon" });
    expect(auth.getDesktopSessionToken()).toBeNull();
    expect(sentTo(sent, "/auth/desktop-session", "DELETE")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(auth.getCloudAccessToken()).rejects.toMatchObject({ status: 401 });
    await vi.advanceTimersByTimeAsync(100);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem("vask:auth:session-expired-reload-at")!)).toBe(Date.now() - 60_100);

    // A new page within the interval does not reload again either.
    const next = await loadAuth();
    await expect(next.getCloudAccessToken()).rejects.toMatchObject({ status: 401 });
    await vi.advanceTimersByTimeAsync(100);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, 1_000_000, false],
    [1_000_000 - 299_999, 1_000_000, true],
    [1_000_000 - 300_000, 1_000_000, false],
    [1_000_000 + 299_999, 1_000_000, true],
  ])("throttles a reload after %j at %j: %j", async (last, now, throttled) => {
    const auth = await loadAuth();
    expect(auth.sessionExpiredReloadThrottled(last, now)).toBe(throttled);
  });
});
