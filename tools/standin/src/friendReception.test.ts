import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { registerFriendReception } from "./roles/friendReception.js";
import { Service } from "./service.js";

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-reception-"));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function desktop(account: string | null, options: Parameters<typeof registerFriendReception>[2] = {}) {
  const service = new Service({ name: "daemon" });
  const made = registerFriendReception(service, { account: () => account }, options);
  const base = `http://127.0.0.1:${await service.listen(0)}`;
  after(() => service.close());
  const call = async (method: string, route: string, body?: unknown, owner = account) => {
    const response = await fetch(`${base}${route}`, {
      method,
      headers: { "content-type": "application/json", ...(owner ? { "x-vask-friend-owner": owner } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return {
      status: response.status,
      reply: (await response.json()) as { ok: boolean; data?: any; error?: { code: string } },
    };
  };
  return { ...made, base, call };
}

const send = (key: string) => ({
  to: "1000043/dev-1",
  text: "hi",
  idempotencyKey: key,
  sourceSessionId: null,
  sourceKind: "chat",
});

describe("friend reception", () => {
  test("answers only the desktop's own account", async () => {
    const { call } = await desktop("1000042");
    for (const owner of [null, "1000043"]) {
      const { status, reply } = await call("GET", "/frends/reception/pending-key", undefined, owner);
      assert.equal(status, 401);
      assert.deepEqual(reply, { ok: false, error: { code: "owner_login_required" } });
    }
  });

  test("refuses the 11th send within 5 s without keeping it, and answers a repeated key with the same request", async () => {
    let now = 1_000_000;
    const { call, sends } = await desktop("1000042", { now: () => now });
    const first = await call("POST", "/frends/reception/send", send("k-0"));
    for (let i = 1; i < 10; i++)
      assert.equal((await call("POST", "/frends/reception/send", send(`k-${i}`))).status, 200);
    const again = await call("POST", "/frends/reception/send", send("k-0"));
    assert.equal(again.reply.data.requestId, first.reply.data.requestId);
    const refused = await call("POST", "/frends/reception/send", send("k-10"));
    assert.equal(refused.status, 429);
    assert.equal(refused.reply.error?.code, "friend_message_rate_limited");
    assert.equal(sends.length, 10);
    now += 5_000;
    const later = await call("POST", "/frends/reception/send", send("k-10"));
    assert.equal(later.status, 200);
    assert.notEqual(later.reply.data.requestId, first.reply.data.requestId);
  });

  test("keeps its pending key across a restart until it is rotated", async () => {
    const dataDir = path.join(tmp, "keys");
    const first = await desktop("1000042", { dataDir });
    const key = (await first.call("GET", "/frends/reception/pending-key")).reply.data;
    assert.equal(key.version, 1);
    assert.equal(Buffer.from(key.key, "base64url").length, 32);
    const second = await desktop("1000042", { dataDir });
    assert.deepEqual((await second.call("GET", "/frends/reception/pending-key")).reply.data, key);
    const rotated = await fetch(`${second.base}/__standin/friends/rotate-pending-key`, { method: "POST" });
    assert.equal(rotated.status, 200);
    assert.notEqual((await second.call("GET", "/frends/reception/pending-key")).reply.data.id, key.id);
  });
});
