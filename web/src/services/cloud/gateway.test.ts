import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ACCOUNT, DAEMON, loadAuth, tokenFor } from "../../test-support/authKit";
import { deferredResponse, json, type Responder, sentTo, stubFetch } from "../../test-support/stubFetch";
import { DOT_OR_EMPTY_IDS, LOOK_ALIKE_IDS, ORDINARY_IDS } from "../../test-support/pathIds";

const USER_A = tokenFor({ iss: "acct", sub: "1001", device_id: "d1" });
const USER_A_REFRESHED = tokenFor({ iss: "acct", sub: "1001", device_id: "d1" }, "-2");
const USER_B = tokenFor({ iss: "acct", sub: "2002", device_id: "d1" });

let cloudTokens = 0;
/** The daemon mints numbered cloud tokens; everything else goes to `rest`. */
function withDaemon(rest: Responder): Responder {
  return (r, i) => {
    if (r.path === "/auth/cloud-provider-token") return json({ access_token: `ct${++cloudTokens}`, user_name: "Ann" });
    if (r.path === "/health") return Promise.reject(new TypeError("Failed to fetch"));
    return rest(r, i);
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  cloudTokens = 0;
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("answer cache and merging", () => {
  it("keeps point balances 20 s: a read 10 s later is served from the cache, 25 s later is sent", async () => {
    const { sent } = stubFetch(withDaemon(() => json({ balance: 7 })));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);

    await expect(auth.authClient.getPointBalance()).resolves.toEqual({ balance: 7 });
    await vi.advanceTimersByTimeAsync(10_000);
    await auth.authClient.getPointBalance();
    expect(sentTo(sent, "/api/v1/user/points")).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(15_000);
    await auth.authClient.getPointBalance();
    expect(sentTo(sent, "/api/v1/user/points")).toHaveLength(2);
    expect(sentTo(sent, "/api/v1/user/points")[0].headers.get("Authorization")).toBe("Bearer ct1");
  });

  it("merges identical requests in flight and sends requests that differ in body or app", async () => {
    const { sent } = stubFetch(withDaemon(() => json({ ok: true })));
    const auth = await loadAuth();
    const post = (body: string, app?: string) =>
      auth.gatewayRequest("/auth/prefs", { method: "POST", body, headers: app ? { "X-Vask-App-Id": app } : {} });

    await Promise.all([auth.authClient.refreshToken(), auth.authClient.refreshToken()]);
    expect(sentTo(sent, "/auth/token")).toHaveLength(1);

    await Promise.all([post('{"a":1}'), post('{"a":2}'), post('{"a":1}', "app-1"), post('{"a":1}', "app-1")]);
    expect(sentTo(sent, "/auth/prefs").map((r) => [r.body, r.headers.get("X-Vask-App-Id")])).toEqual([
      ['{"a":1}', null],
      ['{"a":2}', null],
      ['{"a":1}', "app-1"],
    ]);
  });

  it("sends every poll of a payment order and never caches relationship reads", async () => {
    const { sent } = stubFetch(withDaemon(() => json({ status: "pending" })));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    for (let i = 0; i < 3; i++) {
      await auth.authClient.getPaymentOrder("ord/1");
      await auth.authClient.getRelationship("7");
      await vi.advanceTimersByTimeAsync(1_000);
    }
    const polls = sentTo(sent, "/api/v1/billing/payment-orders/ord%2F1");
    expect(polls).toHaveLength(3);
    expect(new Set(polls.map((r) => r.url)).size).toBe(3);
    expect(sentTo(sent, "/api/v1/user/relationship/7")).toHaveLength(3);
  });

  it("drops cached user reads after a follow, but not other reads", async () => {
    const { sent } = stubFetch(withDaemon(() => json({ ok: true })));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    await auth.authClient.getProfile();
    await auth.authClient.getDeviceSessions();
    await auth.authClient.follow("42");
    await auth.authClient.getProfile();
    await auth.authClient.getDeviceSessions();
    expect(sentTo(sent, "/api/v1/user/profile")).toHaveLength(2);
    expect(sentTo(sent, "/api/v1/device-sessions")).toHaveLength(1);
    expect(sentTo(sent, "/api/v1/user/follow")[0].body).toBe('{"user_id":"42"}');
  });
});

describe("identity fence", () => {
  it.each([
    ["the request honours the abort", true],
    ["the answer still arrives", false],
  ])(
    "fails a profile read in flight with account_owner_changed when another user signs in (%s)",
    async (_, honoursAbort) => {
      let release: ((r: Response) => void) | undefined;
      stubFetch(
        withDaemon((r) => {
          if (honoursAbort) return deferredResponse(r).response;
          return new Promise<Response>((resolve) => (release = resolve));
        }),
      );
      const auth = await loadAuth();
      auth.accessTokenStore.set(USER_A, 3600);
      const read = auth.authClient.getProfile();
      const outcome = read.then(
        () => "resolved",
        (e: InstanceType<typeof auth.AuthRequestError>) => [e.name, e.status, e.code, e.targetKind, e.message],
      );
      await vi.advanceTimersByTimeAsync(0);

      auth.accessTokenStore.set(USER_B, 3600);
      release?.(json({ nickname: "Ann" }));
      expect(await outcome).toEqual([
        "AuthRequestError",
        0,
        "account_owner_changed",
        "cloud",
        "账号已切换，请重新读取",
      ]);
    },
  );

  it("lets a read in flight finish when a refresh keeps the same identity, and keeps daemon reads cached", async () => {
    let release!: (r: Response) => void;
    const { sent } = stubFetch(
      withDaemon((r) => {
        if (r.path === "/auth/user") return json({ id: "1001" });
        return new Promise<Response>((resolve) => (release = resolve));
      }),
    );
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    await auth.authClient.getUserInfo();
    const read = auth.authClient.getProfile();
    await vi.advanceTimersByTimeAsync(0);

    auth.accessTokenStore.set(USER_A_REFRESHED, 3600);
    release(json({ nickname: "Ann" }));
    await expect(read).resolves.toEqual({ nickname: "Ann" });
    await auth.authClient.getUserInfo();
    expect(sentTo(sent, "/auth/user")).toHaveLength(1);

    // Another identity must not be answered from the first one's cached daemon read.
    auth.accessTokenStore.set(USER_B, 3600);
    await auth.authClient.getUserInfo();
    expect(sentTo(sent, "/auth/user")).toHaveLength(2);
  });
});

describe("credentials", () => {
  it("sends the access and session tokens to the daemon and only the cloud token to the cloud, without cookies", async () => {
    const { sent } = stubFetch(withDaemon(() => json({})));
    const auth = await loadAuth();
    auth.initDesktopSession("sess-1");
    auth.accessTokenStore.set(USER_A, 3600);
    await auth.authClient.getUserInfo();
    await auth.authClient.getDeviceSessions();

    const daemon = sentTo(sent, "/auth/user")[0];
    expect(daemon.url).toBe(`${DAEMON}/auth/user`);
    expect(daemon.headers.get("Authorization")).toBe(`Bearer ${USER_A}`);
    expect([daemon.headers.get("X-Vask-Session"), daemon.headers.get("X-Tond-Session")]).toEqual(["sess-1", "sess-1"]);
    const cloud = sentTo(sent, "/api/v1/device-sessions")[0];
    expect(cloud.url).toBe(`${ACCOUNT}/api/v1/device-sessions`);
    expect(cloud.headers.get("Authorization")).toBe("Bearer ct1");
    expect(cloud.headers.get("X-Vask-Session")).toBeNull();
    expect([daemon.init.credentials, cloud.init.credentials]).toEqual(["omit", "omit"]);
  });

  it("retries a cloud 401 exactly once, with a new cloud token", async () => {
    const { sent } = stubFetch(withDaemon(() => json({ error: "token_expired", message: "expired" }, 401)));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    await expect(auth.authClient.getDeviceSessions()).rejects.toMatchObject({
      status: 401,
      code: "token_expired",
      message: "expired",
    });
    expect(sentTo(sent, "/api/v1/device-sessions").map((r) => r.headers.get("Authorization"))).toEqual([
      "Bearer ct1",
      "Bearer ct2",
    ]);
  });
});

describe("failures", () => {
  it.each([
    ["120", 120],
    ["0", undefined],
    ["Thu, 17 Dec 2026 06:01:30 GMT", 90],
    ["Thu, 17 Dec 2026 05:00:00 GMT", undefined],
    ["soon", undefined],
  ])("reads Retry-After %j as %j seconds", async (header, seconds) => {
    vi.setSystemTime(new Date("2026-12-17T06:00:00.500Z"));
    stubFetch(() => json({ error: "rate_limited", message: "slow down" }, 429, { "Retry-After": header }));
    const auth = await loadAuth();
    const error = await auth.gatewayRequest("/auth/status").catch((e: unknown) => e);
    expect(error).toMatchObject({
      name: "AuthRequestError",
      status: 429,
      code: "rate_limited",
      targetKind: "daemon",
      retryAfter: seconds,
    });
  });

  it("keeps a non-JSON error body in the message, without a code", async () => {
    stubFetch(() => new Response("bad gateway", { status: 502 }));
    const auth = await loadAuth();
    const error = await auth.gatewayRequest("/auth/user").catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 502, message: "Auth request failed: 502 bad gateway", code: undefined });
  });

  it.each([
    ["refused", () => Promise.reject(new TypeError("Failed to fetch")), "连接被拒绝"],
    ["cors", () => Promise.resolve(new Response(null, { status: 200 })), "端口有应答但拒绝跨域访问"],
  ] as const)("names a daemon network failure and its class (%s)", async (kind, probe, text) => {
    stubFetch((r) => (r.path === "/health" ? probe() : Promise.reject(new TypeError("Failed to fetch"))));
    const auth = await loadAuth();
    const error = await auth.authClient.getAuthStatus().catch((e: unknown) => e);
    expect(error).toMatchObject({
      status: 0,
      code: "network_error",
      targetKind: "daemon",
      networkKind: kind,
      message: `无法连接本机守护进程 vask-daemon ${DAEMON}（${text}）：Failed to fetch。请确认桌面端已启动本机服务。`,
    });
  });

  it("names a cloud network failure", async () => {
    stubFetch(withDaemon(() => Promise.reject(new TypeError("Load failed"))));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    await expect(auth.authClient.getCardBadge()).rejects.toMatchObject({
      status: 0,
      code: "network_error",
      targetKind: "cloud",
      message: `无法连接云端服务 ${ACCOUNT}：Load failed。请检查网络连接后重试。`,
    });
  });
});

describe("cloud operations", () => {
  it("sends an id only when it reaches the account service as its own path segment", async () => {
    const { sent } = stubFetch(withDaemon(() => json({})));
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    const { ACCOUNT_OPERATIONS } = await import("./operations");
    const wrong: string[] = [];
    for (const [operationId, { path: template }] of Object.entries(ACCOUNT_OPERATIONS)) {
      if (!template.includes("{id")) continue;
      const refused = template.includes("{id!}") ? LOOK_ALIKE_IDS : DOT_OR_EMPTY_IDS;
      for (const id of [...LOOK_ALIKE_IDS, ...ORDINARY_IDS]) {
        const before = sent.length;
        const outcome = await auth.callAccountOperation(operationId, { id }).then(
          () => "sent",
          (error: { code?: string }) => error.code,
        );
        const expected = refused.includes(id) ? "invalid_user_id" : "sent";
        if (outcome !== expected || sent.length > before !== (expected === "sent")) {
          wrong.push(`${operationId} ${JSON.stringify(id)}: ${outcome}, ${sent.length - before} sent`);
        }
      }
    }
    expect(wrong).toEqual([]);
  });

  it("builds queries and bodies as the account service expects, and normalises avatars", async () => {
    const { sent } = stubFetch(
      withDaemon((r) =>
        json(
          r.path.endsWith("/relationships")
            ? { items: [{ avatar: "https://cdn.x/avatars/9.webp" }, { name: "no avatar" }] }
            : { avatar: "https://img.example/u/avatars/42.PNG?v=3" },
        ),
      ),
    );
    const auth = await loadAuth();
    auth.accessTokenStore.set(USER_A, 3600);
    await expect(auth.authClient.getOtherProfile("1001")).resolves.toEqual({
      avatar: `${ACCOUNT}/api/v1/public/users/42/avatar`,
    });
    await expect(auth.authClient.getRelationships("followers")).resolves.toEqual({
      items: [{ avatar: `${ACCOUNT}/api/v1/public/users/9/avatar` }, { name: "no avatar" }],
    });
    await auth.authClient.getBillingStatement({ serviceId: "svc", appId: "", limit: 500, cursor: "c1" });
    await auth.authClient.createQrLoginTicket();
    await expect(auth.callAccountOperation("dropDatabase")).rejects.toThrow("account_operation_unsupported");

    expect(sentTo(sent, "/api/v1/user/relationships")[0].url).toBe(
      `${ACCOUNT}/api/v1/user/relationships?type=followers&cursor=0&limit=20`,
    );
    expect(sentTo(sent, "/api/v1/billing/statement")[0].url).toBe(
      `${ACCOUNT}/api/v1/billing/statement?service_id=svc&limit=100&cursor=c1`,
    );
    expect(sentTo(sent, "/api/v1/auth/qr/ticket")[0]).toMatchObject({ method: "POST", body: "{}" });
  });

  it.each([
    ["https://img.example/avatars/42.PNG?v=3", `${ACCOUNT}/api/v1/public/users/42/avatar`],
    ["http://other/x/avatars/7.jpeg#top", `${ACCOUNT}/api/v1/public/users/7/avatar`],
    ["/api/v1/public/users/5/avatar", `${ACCOUNT}/api/v1/public/users/5/avatar`],
    ["https://img.example/avatars/42.gif", "https://img.example/avatars/42.gif"],
    ["https://img.example/avatars/4a.png", "https://img.example/avatars/4a.png"],
    ["https://img.example/avatars/42.png/extra", "https://img.example/avatars/42.png/extra"],
    ["", ""],
    [null, null],
  ])("normalises the avatar %j", async (avatar, expected) => {
    const auth = await loadAuth();
    expect(auth.normalizeAvatarUrl(avatar)).toBe(expected);
  });
});
