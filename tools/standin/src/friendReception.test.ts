import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { createDaemon } from "./roles/daemon.js";
import { FriendWorld, SEEDED_FRIEND } from "./roles/friendWorld.js";

/** One desktop of `world`, signed in as `user` through its own login page. */
async function desktop(world: FriendWorld, user: string) {
  const made = createDaemon({}, { friendWorld: world });
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  after(() => made.service.close());
  const login = (await (await fetch(`${base}/auth/login`, { method: "POST", body: "{}" })).json()) as { url: string };
  assert.equal((await fetch(`${login.url}&user=${user}`)).status, 200);
  const call = async (route: string, body?: unknown) => {
    const bytes = body instanceof Uint8Array;
    const response = await fetch(`${base}/frends/${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "content-type": bytes ? "application/octet-stream" : "application/json", "x-vask-friend-owner": user },
      body: body === undefined ? undefined : bytes ? (body as unknown as Blob) : JSON.stringify(body),
    });
    if (response.headers.get("content-type")?.startsWith("application/json") === false)
      return { status: response.status, bytes: Buffer.from(await response.arrayBuffer()) };
    const reply = (await response.json()) as { ok: boolean; data?: any; error?: { code: string } };
    return { status: response.status, data: reply.data, code: reply.error?.code };
  };
  return { base, call };
}

const BLOCK = 32 * 1024;
const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

async function upload(d: Awaited<ReturnType<typeof desktop>>, name: string, bytes: Buffer) {
  const begin = await d.call("reception/uploads/begin", {
    name,
    kind: "file",
    mime: "text/plain",
    size: bytes.length,
    sha256: sha256(bytes),
  });
  let ack = begin.data;
  while (ack.state !== "ready" && ack.nextIndex * BLOCK < bytes.length) {
    const start = ack.nextIndex * BLOCK;
    ack = (
      await d.call(`reception/uploads/${ack.id}/block/${ack.nextIndex}`, bytes.subarray(start, start + 64 * BLOCK))
    ).data;
  }
  if (ack.state !== "ready") ack = (await d.call("reception/uploads/finish", { id: ack.id })).data;
  return ack;
}

describe("friend reception stand-in", () => {
  test("a file uploaded in blocks reaches the friend byte for byte, and their cache lists it once fetched", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, SEEDED_FRIEND);
    const bytes = randomBytes(2 * 64 * BLOCK + 77);
    const ack = await upload(a, "notes.txt", bytes);
    assert.deepEqual(
      { ...ack, id: "" },
      { id: "", size: bytes.length, nextIndex: 129, receivedBytes: bytes.length, state: "ready" },
    );

    const sent = await a.call("reception/send", {
      to: SEEDED_FRIEND,
      text: "notes.txt",
      idempotencyKey: "9b4c4f7e-8f0a-4b5e-9d3c-1a2b3c4d5e6f",
      sourceSessionId: null,
      sourceKind: "chat",
      uploads: [ack.id],
      fileOnly: true,
    });
    assert.equal(sent.data.state, "accepted");

    const list = await b.call("command", {
      operation: "messages.list",
      params: { conversation: "person:1000042", limit: 20 },
    });
    const message = list.data.items.find((m: { requestId: string }) => m.requestId === sent.data.requestId);
    const [attachment] = message.attachments;
    assert.deepEqual({ ...attachment, id: "" }, { id: "", name: "notes.txt", kind: "file", size: bytes.length });
    assert.equal(message.attachmentStates[attachment.id].state, "waiting");

    const ref = { request: sent.data.requestId, attachment: attachment.id, direction: "in" };
    const content = await b.call("reception/files/content", ref);
    assert.ok(content.bytes?.equals(bytes));
    await b.call("reception/files/download", ref);
    const again = await b.call("command", {
      operation: "messages.list",
      params: { conversation: "person:1000042", limit: 20 },
    });
    const listed = again.data.items.find((m: { requestId: string }) => m.requestId === sent.data.requestId);
    assert.equal(listed.attachmentStates[attachment.id].state, "ready");
    const storage = await b.call("reception/storage");
    assert.deepEqual(
      storage.data.items.map((i: { area: string; name: string }) => [i.area, i.name]),
      [["received", "notes.txt"]],
    );

    // Someone outside the conversation cannot read it.
    const c = await desktop(world, "1000999");
    assert.equal((await c.call("reception/files/content", ref)).status, 404);
  });

  test("a file sent by path is read where it lies; a path that is not there is refused", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const b = await desktop(world, SEEDED_FRIEND);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "standin-path-send-"));
    after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const file = path.join(dir, "clip.mp4");
    const bytes = randomBytes(70_001);
    fs.writeFileSync(file, bytes);
    const send = (files: unknown, idempotencyKey: string) =>
      a.call("reception/send", { to: SEEDED_FRIEND, text: "clip", idempotencyKey, sourceKind: "chat", files });

    const sent = await send([file], "4f0e1d2c-3b4a-4596-8877-665544332211");
    assert.equal(sent.data.state, "accepted");
    const list = await b.call("command", {
      operation: "messages.list",
      params: { conversation: "person:1000042", limit: 20 },
    });
    const [attachment] = list.data.items.find(
      (m: { requestId: string }) => m.requestId === sent.data.requestId,
    ).attachments;
    assert.deepEqual({ ...attachment, id: "" }, { id: "", name: "clip.mp4", kind: "video", size: bytes.length });
    const content = await b.call("reception/files/content", {
      request: sent.data.requestId,
      attachment: attachment.id,
    });
    assert.equal(sha256(content.bytes!), sha256(bytes));

    assert.equal(
      (await send([path.join(dir, "gone.mp4")], "5a1f2e3d-4c5b-4697-8988-776655443322")).code,
      "friend_attachment_source_missing",
    );
    assert.equal((await send(["clip.mp4"], "6b2a3f4e-5d6c-47a8-99a9-887766554433")).code, "invalid_request");
  });

  test("refuses blocks out of order or past the end, and a finish whose bytes differ from the digest", async () => {
    const world = new FriendWorld();
    const a = await desktop(world, "1000042");
    const bytes = randomBytes(BLOCK + 10);
    const begin = async (digest = sha256(bytes)) =>
      (
        await a.call("reception/uploads/begin", {
          name: "a.bin",
          kind: "file",
          mime: "x/y",
          size: bytes.length,
          sha256: digest,
        })
      ).data.id as string;
    const id = await begin();
    for (const [index, body, code] of [
      [1, bytes.subarray(0, BLOCK), "friend_upload_out_of_order"],
      [0, Buffer.concat([bytes, Buffer.from("x")]), "friend_upload_block_invalid"],
      [0, bytes.subarray(0, 100), "friend_upload_block_invalid"],
      ["1234567", bytes.subarray(0, BLOCK), "invalid_request"],
    ] as const) {
      const refused = await a.call(`reception/uploads/${id}/block/${index}`, body);
      assert.equal(refused.code, code, `block ${index}, ${body.length} bytes`);
    }
    assert.equal((await a.call("reception/uploads/finish", { id })).code, "friend_upload_incomplete");

    const wrong = await begin("0".repeat(64));
    await a.call(`reception/uploads/${wrong}/block/0`, bytes);
    assert.equal((await a.call("reception/uploads/finish", { id: wrong })).code, "friend_upload_hash_mismatch");
  });

  test("keeps a desktop's pending key across a restart of the world until it is rotated", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "standin-pending-key-"));
    after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const first = new FriendWorld({ dir });
    const key = first.pendingKey("dev-1");
    assert.equal(Buffer.from(key.key, "base64url").length, 32);
    const again = new FriendWorld({ dir });
    assert.deepEqual(again.pendingKey("dev-1"), key);
    assert.notDeepEqual(again.pendingKey("dev-2"), key);
    assert.notEqual(again.rotatePendingKey("dev-1").keyId, key.keyId);
    assert.notEqual(new FriendWorld({ dir }).pendingKey("dev-1").keyId, key.keyId);
  });
});
