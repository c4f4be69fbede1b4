import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { createDaemon } from "./roles/daemon.js";
import { FriendWorld } from "./roles/friendWorld.js";

/** One desktop of `world`, signed in as `user`, with its own device registered. */
async function desktop(world: FriendWorld, user: string) {
  const made = createDaemon({}, { friendWorld: world });
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  after(() => made.service.close());
  const login = (await (await fetch(`${base}/auth/login`, { method: "POST", body: "{}" })).json()) as { url: string };
  await fetch(`${login.url}&user=${user}`);
  const call = async (route: string, body?: unknown) => {
    const response = await fetch(`${base}${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "content-type": "application/json", "x-vask-friend-owner": user },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const reply = (await response.json()) as { ok: boolean; data?: any; error?: { code: string } };
    if (!reply.ok) throw new Error(reply.error?.code);
    return reply.data;
  };
  const command = (operation: string, params: Record<string, unknown> = {}) =>
    call("/frends/command", { operation, params });
  /** Begins a step and confirms it on the page the daemon opened, as the user would. */
  const verify = async (body: Record<string, unknown>) => {
    const begun = await call("/frends/manual/begin", { locale: "zh-CN", peer: null, revision: 0, ...body });
    const url = new URL(begun.url);
    assert.equal(url.hostname, "localhost");
    assert.ok(Number(url.port) >= 1024);
    assert.match(url.hash, /^#[A-Za-z0-9_-]{43}$/);
    assert.equal((await call(`/frends/manual/status/${begun.id}`)).state, "pending");
    const page = await fetch(`${base}/`);
    assert.match(await page.text(), /确认/);
    const confirmed = await fetch(`${base}/frends/manual-page/confirm`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ secret: url.hash.slice(1) }),
    });
    assert.equal(confirmed.status, 200);
    assert.equal((await call(`/frends/manual/status/${begun.id}`)).state, "completed");
  };
  return { call, command, verify, user };
}

const code = (promise: Promise<unknown>) =>
  promise.then(
    () => "ok",
    (error: Error) => error.message,
  );

describe("manual device grants", () => {
  test("verification, a grant from each side, then each device is listed for the other; revoking closes it", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, "1000777");
    await a.command("list");
    await b.command("list");
    world.befriend(a.user, b.user);

    assert.equal(await code(a.call("/frends/manual/begin", { kind: "human.register" })), "friend_key_not_initialized");
    await a.command("devices.register");
    await b.command("devices.register");
    const cardOf = async (d: typeof a) => (await d.call("/frends/manual/current")).bundle;
    const [cardA, cardB] = [await cardOf(a), await cardOf(b)];

    assert.equal(
      await code(a.call("/frends/manual/begin", { kind: "human.grant", peer: cardB })),
      "friend_human_key_required",
    );
    await a.verify({ kind: "human.register" });
    assert.equal((await a.call("/frends/manual/current")).grants.humanKeyRegistered, true);
    for (const peer of [
      { ...cardB, realm: "vask-other" },
      { ...cardB, keyId: cardA.keyId },
    ])
      assert.equal(
        await code(a.call("/frends/manual/begin", { kind: "human.grant", peer })),
        "invalid_friend_protocol",
      );
    assert.equal(
      await code(a.call("/frends/manual/begin", { kind: "human.grant", peer: cardB, revision: 3 })),
      "friend_trust_conflict",
    );

    await a.verify({ kind: "human.grant", peer: cardB });
    const current = await a.call("/frends/manual/current");
    const [grant] = current.grants.items;
    assert.deepEqual(grant.proposal.peer, { accountId: b.user, deviceId: cardB.deviceId, keyId: cardB.keyId });
    assert.deepEqual(current.localTrust, [{ id: grant.id, revoked: false, revision: grant.revision }]);
    assert.deepEqual((await b.command("devices.list", { peer: a.user })).items, [], "one side is not enough");

    await b.verify({ kind: "human.register" });
    await b.verify({ kind: "human.grant", peer: cardA });
    const listed = async (d: typeof a, peer: string) =>
      (await d.command("devices.list", { peer })).items.map((x: { deviceId: string }) => x.deviceId);
    assert.deepEqual(await listed(b, a.user), [cardA.deviceId]);
    assert.deepEqual(await listed(a, b.user), [cardB.deviceId]);

    assert.equal(
      await code(a.call("/frends/manual/revoke", { id: grant.id, revision: grant.revision - 1 })),
      "friend_trust_conflict",
    );
    await a.call("/frends/manual/revoke", { id: grant.id, revision: grant.revision });
    assert.deepEqual(await listed(b, a.user), []);
    assert.equal((await a.call("/frends/manual/current")).localTrust[0].revoked, true);
  });
});
