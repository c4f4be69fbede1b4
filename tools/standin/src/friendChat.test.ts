import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { createDaemon } from "./roles/daemon.js";
import { SEEDED_FRIEND_SESSION } from "./roles/friendChat.js";
import { FriendWorld, SEEDED_DEVICE, SEEDED_FRIEND } from "./roles/friendWorld.js";

/** One desktop of `world`, signed in as `user` through its own login page. */
async function desktop(world: FriendWorld, user: string) {
  const made = createDaemon({}, { friendWorld: world });
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  after(() => made.service.close());
  const login = (await (await fetch(`${base}/auth/login`, { method: "POST", body: "{}" })).json()) as { url: string };
  assert.equal((await fetch(`${login.url}&user=${user}`)).status, 200);
  const call = async (route: string, body?: unknown) => {
    const response = await fetch(`${base}/frends/${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "content-type": "application/json", "x-vask-friend-owner": user },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = (await response.json()) as { ok: boolean; data?: any; error?: { code: string } };
    return { status: response.status, data: reply.data, code: reply.error?.code };
  };
  const command = (operation: string, params: Record<string, unknown> = {}) => call("command", { operation, params });
  const control = async (route: string, body: unknown) =>
    fetch(`${base}/__standin/friends/${route}`, { method: "POST", body: JSON.stringify(body) });
  return { base, call, command, control, port: made.service.port! };
}

async function until<T>(read: () => Promise<T>, done: (value: T) => boolean): Promise<T> {
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setImmediate(resolve));
  }
}

describe("friend chat stand-in", () => {
  test("prepare answers readiness and durable storage, and registers this desktop as a local device", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    const prepare = await a.call("chat/prepare", {});
    assert.deepEqual(Object.keys(prepare.data).sort(), [
      "accountId",
      "attachments",
      "durablePending",
      "maxAttachmentBytes",
      "pendingStorageIdentity",
      "ready",
    ]);
    assert.equal(prepare.data.maxAttachmentBytes, 10_737_418_240);
    assert.equal(prepare.data.durablePending, true);
    const me = await a.call("chat/me");
    assert.equal(me.data.devices.length, 1);
    assert.deepEqual(
      { local: me.data.devices[0].local, canShare: me.data.devices[0].canShare, shares: me.data.devices[0].shares },
      { local: true, canShare: true, shares: [] },
    );
  });

  test("a rename needs the current name and a displayable one", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    await a.call("chat/prepare", {});
    const [device] = (await a.call("chat/me")).data.devices;
    const rename = (name: string, expectedName: string) =>
      a.call("chat/device/name", { deviceId: device.deviceId, name, expectedName });
    assert.equal((await rename("Study", "stale")).code, "friend_device_name_conflict");
    assert.equal((await rename("bad\u0007", device.name)).code, "friend_device_name_invalid");
    assert.equal((await rename("  Study  ", device.name)).status, 200);
    assert.equal((await a.call("chat/me")).data.devices[0].name, "Study");
  });

  test("a share confirmed on the verification page opens the device to the friend until revoked", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, SEEDED_FRIEND);
    await a.call("chat/prepare", {});
    const begun = await a.call("chat/share/begin", {
      peer: SEEDED_FRIEND,
      duration: "permanent",
      locale: "en",
      reception: { capability: "agent.session" },
    });
    const url = new URL(begun.data.url);
    assert.deepEqual(
      [url.protocol, url.hostname, url.port, url.pathname, url.search],
      ["http:", "localhost", String(a.port), "/", ""],
    );
    assert.match(url.hash, /^#[A-Za-z0-9_-]{43}$/);
    assert.equal((await a.call(`chat/share/status/${begun.data.id}`)).data.state, "pending");
    const pending = (await a.call("chat/me")).data.devices[0].shares;
    assert.deepEqual(
      pending.map((s: any) => [s.peer, s.localConfirmed]),
      [[SEEDED_FRIEND, false]],
    );

    assert.equal((await a.control("share/confirm", { token: "x".repeat(43) })).status, 404);
    assert.equal((await a.control("share/confirm", { token: url.hash })).status, 200);
    assert.equal((await a.call(`chat/share/status/${begun.data.id}`)).data.state, "completed");
    const [share] = (await a.call("chat/me")).data.devices[0].shares;
    assert.deepEqual([share.id, share.localConfirmed, share.validUntil], [begun.data.id, true, 253_402_300_799_000]);
    const seen = (await b.command("devices.list", { peer: "1000042" })).data.items;
    assert.deepEqual(
      seen.map((d: any) => d.validUntil),
      [253_402_300_799_000],
    );

    assert.equal((await a.call("chat/share/revoke", { id: share.id, revision: share.revision + 1 })).status, 409);
    assert.equal((await a.call("chat/share/revoke", { id: share.id, revision: share.revision })).status, 200);
    assert.deepEqual((await b.command("devices.list", { peer: "1000042" })).data.items, []);
  });

  test("the seeded friend's device answers a task with receipts through their phases, from one session", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    await a.command("list");
    const to = `${SEEDED_FRIEND}/${SEEDED_DEVICE}`;
    const catalog = await a.call("reception/execution-catalog", { to });
    assert.match(catalog.data.revision, /^[0-9a-f]{64}$/);
    assert.ok(catalog.data.catalog.models.every((m: any) => /^[0-9a-f]{64}$/.test(m.id)));
    const sent = await a.call("reception/send", {
      to,
      text: "整理周报",
      idempotencyKey: "0b6f3c1e-8d2a-4f57-9e11-2c4b7a9d0e35",
      sourceSessionId: null,
      target: { conversationKind: "agent", mode: "new", workspaceId: null, sessionId: null, onMissing: "error" },
    });
    assert.equal(sent.status, 200);
    const conversation = `device:${SEEDED_FRIEND}:${SEEDED_FRIEND}:${SEEDED_DEVICE}`;
    const receipts = await until(
      async () =>
        ((await a.command("messages.list", { conversation, limit: 30 })).data.items as any[]).filter(
          (m) => m.kind === "agent.receipt",
        ),
      (list) => list.length === 4,
    );
    assert.deepEqual(receipts.map((m) => m.agent.phase).reverse(), ["received", "reviewing", "answering", "completed"]);
    assert.equal(new Set(receipts.map((m) => m.routing.source.sessionId)).size, 1);
    assert.deepEqual(
      [receipts[0].direction, receipts[0].routing.source.accountId, receipts[0].routing.source.deviceId],
      ["in", SEEDED_FRIEND, SEEDED_DEVICE],
    );
    const device = (await a.command("devices.list", { peer: SEEDED_FRIEND })).data.items[0];
    assert.equal(device.reception.capability, "agent.session");
  });

  test("connection modes are per device and a direct link is made on request", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    await a.command("list");
    const studio = `${SEEDED_FRIEND}/${SEEDED_DEVICE}`;
    const modes = async () => (await a.command("conversations.list", { limit: 100 })).data.connections;
    await a.call("reception/send", { to: studio, text: "hi", idempotencyKey: "k-1" });
    assert.equal((await modes())[studio].mode, "direct");
    await a.control("connection", { target: studio, mode: "fallback" });
    assert.equal((await modes())[studio].mode, "fallback");
    assert.equal((await a.call("reception/connection/open", { to: studio })).data.mode, "connecting");
    await until(modes, (m) => m[studio].mode === "direct");
  });

  test("the reception keeps revisioned instructions and shows a friend session's receipts", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    assert.deepEqual((await a.call("reception/policy")).data, { prompt: "", revision: 0 });
    assert.deepEqual((await a.call("reception/policy", { revision: 0, prompt: "Be brief." })).data, { revision: 1 });
    assert.equal((await a.call("reception/policy", { revision: 0, prompt: "Again" })).code, "friend_policy_conflict");
    assert.deepEqual((await a.call("reception/policy")).data, { prompt: "Be brief.", revision: 1 });
    const view = await a.call("reception/view", { sessionId: SEEDED_FRIEND_SESSION });
    assert.ok(view.data.items.length > 0);
    assert.deepEqual(view.data.jobs, [{ state: "completed" }]);
  });
});
