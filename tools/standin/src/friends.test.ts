import assert from "node:assert/strict";
import { createHash, createPublicKey } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import zlib from "node:zlib";
import { createDaemon } from "./roles/daemon.js";
import { BLOCK_BYTES, FriendFiles } from "./roles/friendFiles.js";
import { FriendWorld } from "./roles/friendWorld.js";

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-friends-"));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

type Desktop = Awaited<ReturnType<typeof desktop>>;

/** One desktop of `world`, signed in as `user` through its own login page. */
async function desktop(world: FriendWorld, user: string) {
  const made = createDaemon({}, { friendWorld: world });
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  after(() => made.service.close());
  const login = (await (await fetch(`${base}/auth/login`, { method: "POST", body: "{}" })).json()) as { url: string };
  assert.equal((await fetch(`${login.url}&user=${user}`)).status, 200);
  const post = async (route: string, body: unknown, owner: string | null = user) => {
    const response = await fetch(`${base}${route}`, {
      method: "POST",
      headers: { "content-type": "application/json", ...(owner === null ? {} : { "x-vask-friend-owner": owner }) },
      body: JSON.stringify(body),
    });
    return {
      status: response.status,
      body: (await response.json()) as { ok: boolean; data?: any; error?: { code: string } },
    };
  };
  const command = async (operation: string, params: Record<string, unknown> = {}) => {
    const reply = await post("/frends/command", { operation, params });
    if (!reply.body.ok) throw Object.assign(new Error(reply.body.error?.code), { status: reply.status });
    return reply.body.data;
  };
  return { base, made, user, post, command };
}

const code = (promise: Promise<unknown>) =>
  promise.then(
    () => "ok",
    (error: Error) => error.message,
  );

async function passHumanCheck(a: Desktop, phone: string, offset = 0) {
  const challenge = await a.command("human.begin", { purpose: "friend.phone", target: phone });
  const gap = (await (await fetch(`${a.base}/__standin/friends/human`)).json()) as { id: string; x: number };
  assert.equal(gap.id, challenge.id);
  return a.command("human.verify", { purpose: "friend.phone", target: phone, id: challenge.id, x: gap.x + offset });
}

describe("friend service stand-in", () => {
  test("two desktops on one world: phone invitation, acceptance, a message and its delivery", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, "1000777");

    // The owner header must name the account signed in on that desktop.
    for (const owner of [null, "1000777"]) {
      const refused = await a.post("/frends/command", { operation: "list", params: {} }, owner);
      assert.equal(refused.status, 401);
      assert.deepEqual(refused.body, { ok: false, error: { code: "owner_login_required" } });
    }

    await b.command("list");
    const phoneB = world.user("1000777")!.phone;
    assert.match(phoneB, /^1[3-9]\d{9}$/);
    const { proof } = await passHumanCheck(a, phoneB);
    assert.equal(
      await code(a.command("invite.phone", { phone: "13800000000", humanProof: proof })),
      "human_verification_required",
    );
    const again = await passHumanCheck(a, phoneB);
    assert.deepEqual(await a.command("invite.phone", { phone: phoneB, humanProof: again.proof }), {
      status: "submitted",
    });
    assert.equal(
      await code(a.command("invite.phone", { phone: phoneB, humanProof: again.proof })),
      "human_verification_required",
    );

    const incoming = await b.command("requests.list", { direction: "incoming", limit: 10 });
    const request = incoming.items.find((r: { requesterId: string }) => r.requesterId === "1000042");
    assert.equal(request.status, "pending");
    await b.command("requests.accept", { id: request.id });
    assert.ok((await a.command("list", { limit: 100 })).items.some((f: { userId: string }) => f.userId === "1000777"));

    const before = (await b.command("conversations.list", { limit: 1 })).unreadCount;
    const sent = await a.command("send", { to: "1000777", text: "你好", idempotencyKey: "k-1" });
    assert.equal(
      (await a.command("send", { to: "1000777", text: "你好", idempotencyKey: "k-1" })).requestId,
      sent.requestId,
    );
    assert.equal((await a.command("status", { request: sent.requestId })).delivery, "sent");
    const listed = await b.command("conversations.list", { limit: 1 });
    assert.equal(listed.unreadCount, before + 1);
    assert.equal(listed.items[0].conversation, "person:1000042");
    assert.equal(listed.items[0].text, "你好");
    assert.equal((await a.command("status", { request: sent.requestId })).delivery, "delivered");
    await b.command("messages.read", { conversation: "person:1000042", throughSeq: listed.through });
    assert.equal((await b.command("conversations.list", { limit: 1 })).unreadCount, before);
  });

  test("the metadata revision moves with friends, requests, remarks and shares, not with messages", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, "1000777");
    await a.command("devices.register");
    const revision = async (d: Desktop) => (await d.command("conversations.list", { limit: 1 })).metadataRevision;
    const moved = async (step: () => Promise<unknown>) => {
      const before = [await revision(a), await revision(b)];
      await step();
      const after = [await revision(a), await revision(b)];
      assert.equal(after[0], await revision(a), "asking again does not move it");
      return after.map((r, i) => (r > before[i] ? "moved" : r === before[i] ? "same" : "went back"));
    };
    const request = async () => {
      const { proof } = await passHumanCheck(a, world.user("1000777")!.phone);
      await a.command("invite.phone", { phone: world.user("1000777")!.phone, humanProof: proof });
    };
    assert.deepEqual(await moved(request), ["moved", "moved"]);
    const incoming = await b.command("requests.list", { direction: "incoming", limit: 10 });
    const id = incoming.items.find((r: { requesterId: string }) => r.requesterId === "1000042").id;
    assert.deepEqual(await moved(() => b.command("requests.accept", { id })), ["moved", "moved"]);
    assert.deepEqual(await moved(() => a.command("send", { to: "1000777", text: "你好" })), ["same", "same"]);
    assert.deepEqual(await moved(() => a.command("remark", { peer: "1000777", name: "老同学" })), ["moved", "same"]);
    const own = world.data.devices.find((d) => d.accountId === "1000042")!;
    const share = async () => {
      own.shares.push({ peer: "1000777", createdAt: Date.now(), validUntil: Date.now() + 60_000 });
      world.commit("1000042", "1000777");
    };
    assert.deepEqual(await moved(share), ["moved", "moved"]);
  });

  test("a challenge is single-use and a miss, another target or another purpose yields no proof", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    assert.equal(await code(passHumanCheck(a, "13912345678", 12)), "human_verification_failed");
    const begun = await a.command("human.begin", { purpose: "friend.phone", target: "13912345678" });
    const { x } = (await (await fetch(`${a.base}/__standin/friends/human`)).json()) as { x: number };
    const verify = (target: string) => a.command("human.verify", { purpose: "friend.phone", target, id: begun.id, x });
    assert.equal(await code(verify("13900000000")), "human_verification_failed");
    // The failed attempt spent the challenge.
    assert.equal(await code(verify("13912345678")), "human_verification_failed");

    const png = Buffer.from(begun.image.slice("data:image/png;base64,".length), "base64");
    assert.deepEqual([begun.width, begun.height, begun.pieceWidth], [320, 120, 48]);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [320, 120]);
    const idat = png.subarray(png.indexOf("IDAT") + 4, png.indexOf("IEND") - 8);
    assert.equal(zlib.inflateSync(idat).length, 120 * (1 + 320 * 3));
  });

  test("cards it issues carry real keys and the key id of their canonical fields", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    const own = await a.command("devices.register");
    const shared = (await a.command("devices.list", { peer: "20001" })).items[0];
    assert.deepEqual(Object.keys(shared).sort(), [
      "attachments",
      "bundle",
      "deviceId",
      "name",
      "reception",
      "validUntil",
    ]);
    for (const card of [own.bundle, shared.bundle]) {
      const fields = ["accountId", "deviceId", "encryptionKey", "realm", "signingKey", "version"];
      const text = JSON.stringify(Object.fromEntries(fields.map((f) => [f, card[f]])));
      assert.equal(card.keyId, createHash("sha256").update(text).digest("hex"));
      assert.equal(
        createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: card.signingKey }, format: "jwk" }).asymmetricKeyType,
        "ed25519",
      );
      const point = Buffer.from(card.encryptionKey, "base64url");
      const jwk = {
        kty: "EC",
        crv: "P-256",
        x: point.subarray(1, 33).toString("base64url"),
        y: point.subarray(33).toString("base64url"),
      };
      assert.equal(point[0], 4);
      assert.equal(createPublicKey({ key: jwk, format: "jwk" }).asymmetricKeyType, "ec");
    }
    const mine = (await a.command("devices.list")).items;
    assert.deepEqual(Object.keys(mine[0]).sort(), ["bundle", "createdAt", "deviceId", "name", "revokedAt"]);
  });

  test("more than ten sends in five seconds are refused and not kept; the shared device answers", async () => {
    const a = await desktop(new FriendWorld(), "1000042");
    for (let i = 0; i < 10; i++) await a.command("send", { to: "20002", text: `m${i}` });
    assert.equal(await code(a.command("send", { to: "20002", text: "one too many" })), "friend_message_rate_limited");
    const thread = await a.command("messages.list", { conversation: "person:20002", limit: 100 });
    assert.equal(thread.items.length, 10);
    assert.equal(await code(a.command("send", { to: "20003", text: "not a friend" })), "friend_not_found");

    const a2 = await desktop(new FriendWorld(), "1000043");
    const { revision } = (await a2.post("/frends/chat/changes", {})).body.data;
    assert.match(revision, /^[0-9a-f-]{36}$/);
    const held = a2.post("/frends/chat/changes", { revision });
    await a2.command("send", { to: "20001/lzx-studio", text: "帮我整理周报" });
    // The send itself moved the revision, so the held poll is answered at once with a new one.
    assert.notEqual((await held).body.data.revision, revision);
    const conversation = "device:20001:20001:lzx-studio";
    for (;;) {
      const { revision: now } = (await a2.post("/frends/chat/changes", {})).body.data;
      const items = (await a2.command("messages.list", { conversation })).items;
      if (items[0].kind === "device.reply") {
        assert.equal(items[0].text, "已收到：帮我整理周报");
        break;
      }
      await a2.post("/frends/chat/changes", { revision: now });
    }
  });

  test("the world survives a restart from its data folder; seeded state greets a new account", async () => {
    const dir = path.join(tmp, "world");
    const first = new FriendWorld({ dir });
    const a = await desktop(first, "1000042");
    const greeting = await a.command("conversations.list", { limit: 100 });
    assert.equal(greeting.unreadCount, 3);
    assert.ok(greeting.items.some((m: { attachments: unknown[] }) => m.attachments.length === 1));
    assert.equal((await a.command("requests.list", { direction: "incoming" })).items.length, 1);
    // The seeded friend writes (as make run's control route lets a developer do): the count rises.
    const posted = await fetch(`${a.base}/__standin/friends/peer-message`, {
      method: "POST",
      body: JSON.stringify({ from: "20001", text: "在吗？" }),
    });
    assert.equal(posted.status, 200);
    assert.equal((await a.command("conversations.list", { limit: 1 })).unreadCount, 4);
    await a.command("send", { to: "20001", text: "留个记录" });
    first.close();

    const second = new FriendWorld({ dir });
    const again = await desktop(second, "1000042");
    const thread = await again.command("messages.list", { conversation: "person:20001" });
    assert.equal(thread.items[0].text, "留个记录");
    const picture = second.data.messages.find((m) => m.attachments.length)!.attachments[0];
    assert.equal(createHash("sha256").update(second.files.read(picture.fileId)!).digest("hex"), picture.sha256);
  });

  test("uploads arrive in blocks from the last acknowledgement and become a file only with the right digest", async () => {
    const files = new FriendFiles(path.join(tmp, "files"));
    const bytes = Buffer.alloc(64 * BLOCK_BYTES + 1000, 7);
    const sha256 = createHash("sha256").update(bytes).digest("hex");
    const descriptor = { name: "a.bin", kind: "file", mime: "application/octet-stream", size: bytes.length, sha256 };
    const upload = files.begin("1000042", descriptor);
    assert.match(upload.id, /^upload-[0-9a-f]{64}$/);
    assert.throws(() => files.write("1000043", upload.id, 0, bytes), /friend_upload_not_found/);
    assert.throws(() => files.write("1000042", upload.id, 1, bytes.subarray(0, BLOCK_BYTES)), /out_of_order/);
    assert.throws(() => files.write("1000042", upload.id, 0, bytes.subarray(0, 100)), /block_invalid/);
    files.write("1000042", upload.id, 0, bytes.subarray(0, 64 * BLOCK_BYTES));
    assert.deepEqual(FriendFiles.ack(upload), {
      id: upload.id,
      size: bytes.length,
      nextIndex: 64,
      receivedBytes: 64 * BLOCK_BYTES,
      state: "receiving",
    });
    assert.throws(() => files.finish("1000042", upload.id), /friend_upload_incomplete/);
    files.write("1000042", upload.id, 64, bytes.subarray(64 * BLOCK_BYTES));
    const done = files.finish("1000042", upload.id);
    assert.equal(done.state, "ready");
    // Kept across a restart, and the same file again is ready at once.
    const again = new FriendFiles(path.join(tmp, "files"));
    assert.deepEqual(again.read(again.upload("1000042", upload.id).fileId!), bytes);
    assert.equal(again.begin("1000042", descriptor).state, "ready");

    const empty = files.begin("1000042", { ...descriptor, size: 0, sha256: createHash("sha256").digest("hex") });
    assert.equal(files.finish("1000042", empty.id).state, "ready");
    const wrong = files.begin("1000042", { ...descriptor, size: 3, sha256: "0".repeat(64) });
    files.write("1000042", wrong.id, 0, Buffer.from("abc"));
    assert.throws(() => files.finish("1000042", wrong.id), /friend_upload_hash_mismatch/);
    assert.throws(() => files.upload("1000042", wrong.id), /friend_upload_not_found/);
  });
});
