import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createAccount } from "./roles/cloud.js";
import { createDaemon } from "./roles/daemon.js";

const main = path.join(path.dirname(fileURLToPath(import.meta.url)), "main.js");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-auth-"));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

type Json = Record<string, any>;

async function started<T extends { service: { listen(p: number): Promise<number>; close(): Promise<void> } }>(made: T) {
  const port = await made.service.listen(0);
  after(() => made.service.close());
  return { ...made, base: `http://127.0.0.1:${port}` };
}

function call(
  base: string,
  method: string,
  route: string,
  init: { body?: unknown; headers?: Record<string, string> } = {},
) {
  return fetch(`${base}${route}`, {
    method,
    headers: { "content-type": "application/json", ...init.headers },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
}

async function json(response: Response | Promise<Response>): Promise<{ status: number; body: Json }> {
  const r = await response;
  return { status: r.status, body: (await r.json()) as Json };
}

function payload(token: string): Json {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
}

/** A login carried to its end the way a browser would: open the login page it names. */
async function signIn(base: string, query = ""): Promise<string> {
  const { body: login } = await json(call(base, "POST", "/auth/login", { body: { login_hint: "", source: "web" } }));
  assert.equal((await fetch(login.url + query)).status, 200);
  const { body: status } = await json(call(base, "GET", `/auth/status?state=${login.state}`));
  return status.session_token;
}

describe("daemon sign-in", () => {
  test("login, browser approval, one-time session token, access token with the signed-in identity, logout", async () => {
    const { base } = await started(createDaemon({ VASK_STANDIN_DATA_DIR: path.join(tmp, "flow") }));
    const { status, body: login } = await json(
      call(base, "POST", "/auth/login", { body: { login_hint: "", source: "desktop" } }),
    );
    assert.equal(status, 200);
    assert.match(login.state, /^[0-9a-f]{32}$/);
    assert.equal(login.url, `${base}/auth/login-page?state=${login.state}`);

    const poll = () => json(call(base, "GET", `/auth/status?state=${login.state}`));
    assert.deepEqual((await poll()).body, { logged_in: false, cloud_state: { state: "ok" } });
    assert.equal((await json(call(base, "POST", "/auth/token"))).body.error, "not_logged_in");

    const page = await fetch(login.url);
    assert.equal(page.status, 200);
    assert.match(page.headers.get("content-type") ?? "", /text\/html/);
    assert.match(await page.text(), /登录完成/);

    const first = (await poll()).body;
    assert.equal(first.logged_in, true);
    assert.match(first.session_token, /^[0-9a-f]{64}$/);
    assert.equal((await poll()).body.session_token, undefined, "the session token is handed out once");
    assert.equal((await json(call(base, "GET", "/auth/status?state=unknown"))).body.session_token, undefined);

    const user = (await json(call(base, "GET", "/auth/user"))).body;
    const withSession = { "x-vask-session": first.session_token, authorization: "Bearer stale" };
    const { status: tokenStatus, body: token } = await json(
      call(base, "POST", "/auth/token", { headers: withSession }),
    );
    assert.equal(tokenStatus, 200);
    assert.equal(token.expires_in, 3600);
    const claims = payload(token.access_token);
    assert.match(claims.sub, /^[1-9][0-9]{0,18}$/);
    assert.equal(claims.sub, user.id);
    assert.equal(claims.iss, "vask-standin");
    assert.equal(claims.device_id, user.device_id);
    assert.ok(claims.exp * 1000 > Date.now());

    // The page's session must be the daemon's; without one the daemon's own session stands.
    for (const headers of [{ "x-vask-session": "someone-else" }, { "x-tond-session": "someone-else" }] as Array<
      Record<string, string>
    >) {
      const { status: s, body } = await json(call(base, "POST", "/auth/token", { headers }));
      assert.deepEqual([s, body.error], [401, "device_session_invalid"]);
    }
    assert.equal((await call(base, "POST", "/auth/token")).status, 200);
    assert.ok((await json(call(base, "POST", "/auth/sse-ticket"))).body.ticket);

    assert.equal((await call(base, "POST", "/auth/logout")).status, 200);
    assert.equal((await json(call(base, "GET", "/auth/status"))).body.logged_in, false);
    const { status: afterLogout, body: refused } = await json(
      call(base, "POST", "/auth/token", { headers: withSession }),
    );
    assert.deepEqual([afterLogout, refused.error], [401, "not_logged_in"]);
    assert.equal((await fetch(login.url)).status, 410, "a finished login's link is gone after logout");
  });

  test("a declined login reports its error to the poller; another account can sign in by the page's user", async () => {
    const { base } = await started(createDaemon({}));
    const { body: login } = await json(call(base, "POST", "/auth/login", { body: { login_hint: "", source: "web" } }));
    await fetch(`${login.url}&decision=deny`);
    const declined = (await json(call(base, "GET", `/auth/status?state=${login.state}`))).body;
    assert.equal(declined.logged_in, false);
    assert.equal(declined.error, "用户拒绝了登录授权");
    assert.equal((await json(call(base, "GET", `/auth/status?state=${login.state}`))).body.error, undefined);

    assert.ok(await signIn(base, "&user=77"));
    assert.equal((await json(call(base, "GET", "/auth/user"))).body.id, "77");
    // Signed in already, a new login still waits for its own approval.
    const again = (await json(call(base, "POST", "/auth/login", { body: {} }))).body;
    assert.equal((await json(call(base, "GET", `/auth/status?state=${again.state}`))).body.logged_in, false);
    assert.equal((await json(call(base, "GET", "/auth/status"))).body.logged_in, true);
    assert.equal((await fetch(`${base}/auth/login-page?state=nope`)).status, 410);
  });

  test("VASK_STANDIN_AUTO_LOGIN approves at once and the login URL follows the Host the page used", async () => {
    const { base } = await started(createDaemon({ VASK_STANDIN_AUTO_LOGIN: "1", VASK_STANDIN_USER_ID: "4242" }));
    const port = new URL(base).port;
    // fetch() will not send another Host, a plain request will.
    const loginAs = (host: string) =>
      new Promise<Json>((resolve, reject) => {
        const req = http.request(
          `${base}/auth/login`,
          { method: "POST", headers: { host, "content-type": "application/json" } },
          (res) => {
            let text = "";
            res.on("data", (chunk) => (text += chunk));
            res.on("end", () => resolve(JSON.parse(text)));
          },
        );
        req.on("error", reject);
        req.end("{}");
      });
    const login = await loginAs(`localhost:${port}`);
    assert.equal(login.url, `http://localhost:${port}/auth/login-page?state=${login.state}`);
    const status = (await json(call(base, "GET", `/auth/status?state=${login.state}`))).body;
    assert.equal(status.logged_in, true);
    assert.ok(status.session_token);
    const foreign = await loginAs("evil.example");
    assert.ok(foreign.url.startsWith(`http://127.0.0.1:${port}/`), foreign.url);
  });

  test("the session and the desktop-session backup survive a restart on the same data folder", async () => {
    const env = { VASK_STANDIN_DATA_DIR: path.join(tmp, "restart") };
    const first = await started(createDaemon(env));
    const session = await signIn(first.base);
    assert.equal(
      (await call(first.base, "PUT", "/auth/desktop-session", { body: { sessionToken: session } })).status,
      200,
    );
    assert.equal(
      (await call(first.base, "PUT", "/auth/desktop-session", { body: { sessionToken: "  " } })).status,
      400,
    );
    const device = (await json(call(first.base, "GET", "/auth/user"))).body.device_id;
    await first.service.close();

    const second = await started(createDaemon(env));
    assert.deepEqual((await json(call(second.base, "GET", "/auth/desktop-session"))).body, { sessionToken: session });
    assert.equal((await json(call(second.base, "GET", "/auth/status"))).body.logged_in, true);
    const token = await json(call(second.base, "POST", "/auth/token", { headers: { "x-vask-session": session } }));
    assert.equal(token.status, 200);
    assert.equal(payload(token.body.access_token).device_id, device, "the device keeps its id");
    for (const file of ["desktop-session.json", "daemon-auth.json", "signing-key"])
      assert.equal(fs.statSync(path.join(env.VASK_STANDIN_DATA_DIR, file)).mode & 0o777, 0o600, file);

    assert.equal((await call(second.base, "DELETE", "/auth/desktop-session")).status, 200);
    assert.deepEqual((await json(call(second.base, "GET", "/auth/desktop-session"))).body, { sessionToken: null });
  });

  test("with the local token enforced the /auth routes answer local_auth_required; the browser's login page does not ask", async () => {
    const tokenFile = path.join(tmp, "local-token");
    fs.writeFileSync(tokenFile, "local-secret");
    const { base } = await started(
      createDaemon({
        VASK_DAEMON_LOCAL_AUTH: "enforce",
        VASK_DAEMON_LOCAL_TOKEN_PATH: tokenFile,
        VASK_STANDIN_AUTO_LOGIN: "1",
      }),
    );
    for (const headers of [{}, { "x-vask-local-token": "wrong" }] as Array<Record<string, string>>) {
      for (const [method, route] of [
        ["GET", "/auth/status"],
        ["POST", "/auth/login"],
        ["GET", "/auth/desktop-session"],
        ["POST", "/auth/token"],
      ]) {
        const { status, body } = await json(call(base, method, route, { headers }));
        assert.deepEqual([status, body.error], [401, "local_auth_required"], `${method} ${route}`);
      }
    }
    const good = { "x-vask-local-token": "local-secret" };
    const login = (await json(call(base, "POST", "/auth/login", { body: {}, headers: good }))).body;
    assert.equal((await fetch(login.url)).status, 200);
    assert.equal((await json(call(base, "GET", "/auth/status", { headers: good }))).body.logged_in, true);
  });
});

describe("faults with headers", () => {
  test("a 429 carries Retry-After, which the app origin may read; the next call is served", async () => {
    const { base } = await started(createDaemon({ VASK_STANDIN_AUTO_LOGIN: "1" }));
    await signIn(base);
    const fault = {
      method: "POST",
      path: "/auth/cloud-provider-token",
      status: 429,
      body: { error: "rate_limited", message: "slow down" },
      headers: { "Retry-After": "120" },
      times: 1,
    };
    assert.equal((await call(base, "POST", "/__standin/faults", { body: fault })).status, 200);
    assert.equal(
      (await call(base, "POST", "/__standin/faults", { body: { path: "/x", headers: { a: 1 } } })).status,
      400,
    );

    const origin = { origin: "vask-ui://localhost" };
    const preflight = await fetch(`${base}/auth/cloud-provider-token`, {
      method: "OPTIONS",
      headers: {
        ...origin,
        "access-control-request-method": "POST",
        "access-control-request-headers": "content-type,x-vask-app-id",
      },
    });
    assert.equal(preflight.status, 204);
    const limited = await call(base, "POST", "/auth/cloud-provider-token", { headers: origin });
    assert.equal(limited.status, 429);
    assert.equal(limited.headers.get("retry-after"), "120");
    assert.equal(limited.headers.get("access-control-allow-origin"), "vask-ui://localhost");
    assert.match(limited.headers.get("access-control-expose-headers") ?? "", /(^|,\s*)Retry-After(,|$)/i);
    assert.deepEqual(await limited.json(), { error: "rate_limited", message: "slow down" });
    assert.equal((await call(base, "POST", "/auth/cloud-provider-token", { headers: origin })).status, 200);

    // Headers also ride on a route's own answer (a delay-only fault).
    await call(base, "PUT", "/__standin/faults", { body: { path: "/health", headers: { "x-trace": "t1" } } });
    assert.equal((await fetch(`${base}/health`)).headers.get("x-trace"), "t1");
  });
});

describe("account service", () => {
  test("accepts the daemon's cloud token in another process sharing the data folder; refuses forged and foreign tokens", async () => {
    const dataDir = path.join(tmp, "shared");
    const { base: daemon } = await started(
      createDaemon({ VASK_STANDIN_DATA_DIR: dataDir, VASK_STANDIN_AUTO_LOGIN: "1", VASK_STANDIN_USER_ID: "42" }),
    );
    await signIn(daemon);
    const cloud = (
      await json(call(daemon, "POST", "/auth/cloud-provider-token", { headers: { "x-vask-app-id": "notes" } }))
    ).body;
    assert.equal(cloud.user_id, "42");
    assert.ok(cloud.user_name);

    const child = spawn(process.execPath, [main, "account"], {
      env: { ...process.env, VASK_ACCOUNT_PORT: "0", VASK_STANDIN_DATA_DIR: dataDir },
      stdio: ["ignore", "pipe", "inherit"],
    });
    after(() => child.kill("SIGKILL"));
    const line = await new Promise<string>((resolve) => child.stdout.once("data", (d) => resolve(String(d))));
    const account = `http://127.0.0.1:${/listening on (\d+)/.exec(line)![1]}`;
    const get = (token: string) =>
      json(call(account, "GET", "/api/v1/user/profile", { headers: { authorization: `Bearer ${token}` } }));

    const profile = await get(cloud.access_token);
    assert.equal(profile.status, 200);
    assert.equal(profile.body.user_id, "42");
    assert.equal(profile.body.nickname, cloud.user_name);
    assert.equal(profile.body.avatar, "https://cdn.example/avatars/42.png");

    const [head, body, sig] = cloud.access_token.split(".");
    const otherUser = Buffer.from(JSON.stringify({ ...payload(cloud.access_token), sub: "43" })).toString("base64url");
    const access = (await json(call(daemon, "POST", "/auth/token"))).body.access_token;
    const { base: stranger } = await started(
      createDaemon({
        VASK_STANDIN_DATA_DIR: path.join(tmp, "other"),
        VASK_STANDIN_AUTO_LOGIN: "1",
        VASK_STANDIN_USER_ID: "42",
      }),
    );
    await signIn(stranger);
    const foreign = (await json(call(stranger, "POST", "/auth/cloud-provider-token"))).body.access_token;
    for (const [name, token] of [
      ["changed payload", `${head}.${otherUser}.${sig}`],
      ["the daemon's access token", access],
      ["another daemon's key", foreign],
      ["garbage", "not-a-token"],
      ["no signature", `${head}.${body}.`],
    ]) {
      const refused = await get(token);
      assert.deepEqual([refused.status, refused.body.error], [401, "invalid_token"], name);
    }
    assert.equal((await call(account, "GET", "/api/v1/user/points")).status, 401);
  });
});

describe("account data", () => {
  async function account(env: NodeJS.ProcessEnv = {}) {
    const { base: daemon } = await started(
      createDaemon({ VASK_STANDIN_AUTO_LOGIN: "1", VASK_STANDIN_USER_ID: "31337" }),
    );
    await signIn(daemon);
    const token = (await json(call(daemon, "POST", "/auth/cloud-provider-token"))).body.access_token;
    const { base } = await started(createAccount(env));
    const auth = { authorization: `Bearer ${token}` };
    const api = (method: string, route: string, body?: unknown) =>
      json(call(base, method, route, { body, headers: auth }));
    return { api, base, auth };
  }

  test("a payment order is paid, then credited once; the statement pages without gaps or repeats", async () => {
    const { api } = await account({ VASK_STANDIN_PAY_AFTER_MS: "0" });
    const products = (await api("GET", "/api/v1/billing/recharge-products")).body as Json[];
    const product = products.find((p) => p.enabled)!;
    assert.equal(
      (await api("POST", "/api/v1/billing/payment-orders", { productId: product.id, channel: "paypal" })).status,
      400,
    );
    const before = (await api("GET", "/api/v1/user/points")).body.balance;
    const order = (await api("POST", "/api/v1/billing/payment-orders", { productId: product.id, channel: "alipay" }))
      .body;
    assert.equal(order.status, "pending_payment");
    assert.match(order.qrCodeUrl, /^https:\/\//);
    const states = [];
    for (let i = 0; i < 3; i++)
      states.push((await api("GET", `/api/v1/billing/payment-orders/${order.id}?t=${i}`)).body.status);
    assert.deepEqual(states, ["paid", "credited", "credited"]);
    assert.equal((await api("GET", "/api/v1/user/points")).body.balance, before + order.points);
    assert.equal((await api("GET", "/api/v1/billing/payment-orders/po_missing")).status, 404);

    const seen: number[] = [];
    let cursor = "";
    for (let pages = 0; pages < 10; pages++) {
      const page = (await api("GET", `/api/v1/billing/statement?limit=20${cursor ? `&cursor=${cursor}` : ""}`)).body;
      seen.push(...page.items.map((row: Json) => row.statement_id));
      if (!page.has_more) break;
      cursor = page.next_cursor;
    }
    assert.equal(new Set(seen).size, seen.length);
    assert.ok(seen.length > 40);
    assert.deepEqual(
      seen,
      [...seen].sort((a, b) => b - a),
      "newest first",
    );
  });

  test("avatar upload keeps the bytes and serves them; nickname and privacy edits are checked", async () => {
    const { api, base, auth } = await account();
    const png = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489", "hex");
    const upload = (type: string, field = "avatar") => {
      const form = new FormData();
      form.append(field, new Blob([png], { type }), "me.png");
      return fetch(`${base}/api/v1/user/avatar/upload`, { method: "POST", headers: auth, body: form });
    };
    assert.equal((await upload("image/png", "file")).status, 400);
    assert.equal((await upload("text/html")).status, 415);
    const uploaded = (await json(upload("image/png"))).body;
    assert.match(uploaded.avatar, /^\/api\/v1\/public\/users\/31337\/avatar\?v=1$/);
    const image = await fetch(`${base}${uploaded.avatar}`);
    assert.equal(image.headers.get("content-type"), "image/png");
    assert.deepEqual(Buffer.from(await image.arrayBuffer()), png);
    assert.equal((await api("GET", "/api/v1/user/profile")).body.avatar, uploaded.avatar);
    assert.match(await (await fetch(`${base}/api/v1/public/users/20002/avatar`)).text(), /^<svg/);

    assert.equal((await api("PATCH", "/api/v1/user/profile", { nickname: "   " })).status, 400);
    assert.equal((await api("PATCH", "/api/v1/user/profile", { nickname: " 新名字 " })).body.nickname, "新名字");
    assert.equal((await api("PUT", "/api/v1/user/privacy", { cards_from: "nobody" })).status, 400);
    const privacy = (await api("PUT", "/api/v1/user/privacy", { is_private: true, presence_visible: "none" })).body;
    assert.deepEqual(privacy, {
      is_private: true,
      cards_from: "everyone",
      presence_visible: "none",
      searchable_phone: false,
      searchable_vask_id: true,
    });
  });

  test("social graph and cards: follow a private account asks; blocks cut both ways; a card is answered once", async () => {
    const { api } = await account();
    const friends = (await api("GET", "/api/v1/user/relationships?type=friends")).body.items as Json[];
    assert.deepEqual(
      friends.map((u) => u.user_id),
      ["20001"],
    );
    assert.equal(friends[0].avatar, "https://cdn.example/avatars/20001.png");
    assert.deepEqual((await api("POST", "/api/v1/user/follow", { user_id: "20004" })).body.requested, true);
    assert.deepEqual((await api("POST", "/api/v1/user/follow", { user_id: "20005" })).body.requested, false);
    assert.equal((await api("GET", "/api/v1/user/relationship/20005")).body.is_following, true);
    assert.equal((await api("POST", "/api/v1/user/follow", { user_id: "31337" })).status, 400);
    assert.equal((await api("GET", "/api/v1/user/presence/20001")).body.visible, true);
    assert.equal((await api("GET", "/api/v1/user/presence/20005")).body.visible, false, "not a friend");

    // Cards: the friends-only account refuses strangers; the waiting cards count until read.
    assert.equal(
      (await api("POST", "/api/v1/user/cards", { to: "20004", type: "text", text: "hi" })).body.error,
      "cards_friends_only",
    );
    assert.equal((await api("POST", "/api/v1/user/cards", { to: "20001", type: "share" })).status, 400);
    const sent = (await api("POST", "/api/v1/user/cards", { to: "20001", type: "text", text: "好的" })).body;
    assert.deepEqual([sent.sender_id, sent.incoming, sent.status, sent.payload], ["31337", false, "delivered", "{}"]);
    assert.equal((await api("GET", "/api/v1/user/cards/badge")).body.unread, 8);
    const inbox = (await api("GET", "/api/v1/user/cards/conversations?box=inbox")).body.items as Json[];
    assert.deepEqual(inbox.map((c) => c.peer_id).sort(), ["20001", "20002"]);
    const friendBox = (await api("GET", "/api/v1/user/cards/conversations?box=friend")).body.items as Json[];
    assert.deepEqual(
      friendBox.map((c) => [c.peer_id, c.unread_count]),
      [["20001", 7]],
      "only friends, with what they sent unread",
    );
    const incoming = inbox.find((c) => c.peer_id === "20002")!.last_card;
    assert.deepEqual([incoming.type, JSON.parse(incoming.payload).title], ["agent-share", "整理周报的提示词"]);
    assert.equal((await api("POST", `/api/v1/user/cards/${incoming.id}/accept`)).body.status, "accepted");
    assert.equal((await api("POST", `/api/v1/user/cards/${incoming.id}/decline`)).status, 409);
    assert.equal((await api("POST", `/api/v1/user/cards/${sent.id}/accept`)).status, 404, "only the recipient answers");
    const thread = (await api("GET", "/api/v1/user/cards/with/20001")).body.items as Json[];
    assert.deepEqual([...new Set(thread.map((c) => c.type))].sort(), [
      "app-invite",
      "app-share",
      "contact-card",
      "file",
      "text",
    ]);
    const lapsed = thread.find((c) => c.expired)!;
    assert.equal((await api("POST", `/api/v1/user/cards/${lapsed.id}/accept`)).status, 410);
    const other = thread.find((c) => c.incoming && !c.expired && c.type === "app-invite")!;
    assert.equal((await api("POST", `/api/v1/user/cards/${other.id}/dismiss`)).body.status, "dismissed");
    assert.equal((await api("POST", "/api/v1/user/cards/read-with", { peer_id: "20001" })).body.updated, 6);
    assert.equal((await api("GET", "/api/v1/user/cards/badge")).body.unread, 0);

    await api("POST", "/api/v1/user/block", { user_id: "20001" });
    const after = (await api("GET", "/api/v1/user/relationship/20001")).body;
    assert.deepEqual(
      [after.is_friend, after.is_following, after.is_follower, after.is_blocked],
      [false, false, false, true],
    );
    assert.deepEqual(
      ((await api("GET", "/api/v1/user/blocks")).body.items as Json[]).map((u) => u.user_id),
      ["20001"],
    );
  });

  test("a QR ticket moves new, scanned, confirmed; an unconfirmed one expires to 410", async (t) => {
    // A ticket's steps follow the clock, which only the test moves here.
    t.mock.timers.enable({ apis: ["Date"], now: Date.now() });
    const { api } = await account({ VASK_STANDIN_QR_STEP_MS: "60", VASK_STANDIN_QR_TTL_S: "0.1" });
    const ticket = (await api("POST", "/api/v1/auth/qr/ticket", { pcName: "my-pc" })).body;
    assert.equal(ticket.status, "new");
    assert.equal(ticket.expiresIn, 0.1);
    const poll = () => api("GET", `/api/v1/auth/qr/ticket/${encodeURIComponent(ticket.ticketId)}?t=${Date.now()}`);
    t.mock.timers.tick(70);
    const scanned = (await poll()).body;
    assert.deepEqual([scanned.status, scanned.deviceName], ["scanned", "iPhone 15 Pro"]);
    t.mock.timers.tick(60);
    assert.equal((await poll()).body.status, "confirmed");

    const { api: slow } = await account({ VASK_STANDIN_QR_STEP_MS: "0", VASK_STANDIN_QR_TTL_S: "0.05" });
    const stale = (await slow("POST", "/api/v1/auth/qr/ticket", {})).body;
    t.mock.timers.tick(60);
    assert.equal((await slow("GET", `/api/v1/auth/qr/ticket/${stale.ticketId}`)).status, 410);
    assert.equal((await slow("GET", "/api/v1/device-sessions")).body.items[0].status, "active");
  });
});
