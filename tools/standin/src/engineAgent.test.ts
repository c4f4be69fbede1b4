import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { createEngine } from "./roles/engine.js";

async function startEngine(env: NodeJS.ProcessEnv = {}) {
  const engine = createEngine(env);
  const port = await engine.service.listen(0);
  after(() => engine.service.close());
  const base = `http://127.0.0.1:${port}`;
  const json = async (method: string, route: string, body?: unknown, headers: Record<string, string> = {}) => {
    const r = await fetch(base + route, {
      method,
      headers: body === undefined ? headers : { "content-type": "application/json", ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: r.status, body: (await r.json()) as Record<string, any> };
  };
  return { engine, base, json };
}

describe("engine /agent routes", () => {
  test("an upload is accounted byte by byte and a promoted image becomes a signed asset", async () => {
    const { base, json } = await startEngine();
    const content = Buffer.alloc(1024 * 1024 + 5, 7);
    content[0] = 0x89;
    const init = await json("POST", "/agent/asset/upload/init", {
      name: "shot.png",
      mime: "image/png",
      size: content.length,
    });
    assert.equal(init.status, 200);
    const uploadId = init.body.uploadId as string;
    assert.match(uploadId, /^[0-9a-f]{24}$/);

    const chunk = (offset: number, bytes: Buffer, id = uploadId) =>
      fetch(`${base}/agent/asset/upload/chunk?uploadId=${id}&offset=${offset}`, {
        method: "POST",
        headers: { "content-type": "application/octet-stream" },
        body: new Uint8Array(bytes),
      });
    const first = await chunk(0, content.subarray(0, 1024 * 1024));
    assert.deepEqual(await first.json(), { received: 1024 * 1024 });
    // Not the running offset, a repeat of the first slice, or an unknown upload: refused, nothing counted.
    assert.equal((await chunk(0, content.subarray(0, 5))).status, 409);
    assert.equal((await chunk(1024 * 1024, content.subarray(0, 6))).status, 400);
    assert.equal((await chunk(0, content.subarray(0, 5), "0".repeat(24))).status, 404);
    assert.equal((await json("POST", "/agent/asset/upload/complete", { uploadId, promote: true })).status, 409);

    const last = await chunk(1024 * 1024, content.subarray(1024 * 1024));
    assert.deepEqual(await last.json(), { received: content.length });
    const done = await json("POST", "/agent/asset/upload/complete", { uploadId, promote: true });
    assert.match(done.body.stagingRef, /^staging:[0-9a-f]{24}$/);
    assert.equal(done.body.assetId, createHash("sha256").update(content).digest("hex"));
    assert.equal((await json("POST", "/agent/asset/upload/complete", { uploadId, promote: true })).status, 404);

    const { body } = await json("POST", "/agent/asset/url", { assetId: done.body.assetId });
    assert.match(body.url, new RegExp(`^/agent/asset/${done.body.assetId}\\?sig=[0-9a-f]+$`));
    const image = await fetch(base + body.url);
    assert.equal(image.headers.get("content-type"), "image/png");
    assert.ok(Buffer.from(await image.arrayBuffer()).equals(content));
    assert.equal((await fetch(`${base}/agent/asset/${done.body.assetId}?sig=${"0".repeat(32)}`)).status, 404);
  });

  test("a file that is not promoted gets a staging reference only; an empty file needs no chunk", async () => {
    const { json } = await startEngine();
    const init = await json("POST", "/agent/asset/upload/init", { name: "empty.txt", mime: "text/plain", size: 0 });
    const done = await json("POST", "/agent/asset/upload/complete", { uploadId: init.body.uploadId, promote: false });
    assert.equal(done.status, 200);
    assert.deepEqual(Object.keys(done.body), ["stagingRef"]);
    const huge = await json("POST", "/agent/asset/upload/init", {
      name: "big",
      mime: "x/y",
      size: 500 * 1024 * 1024 + 1,
    });
    assert.equal(huge.status, 413);
  });

  test("sessions are listed in the workspace shape, and an unknown session is a 404 in the engine's envelope", async () => {
    const { json } = await startEngine();
    const created = await json(
      "POST",
      "/agent/sessions",
      { title: "新的" },
      { "X-Tond-Workspace": encodeURIComponent("/home/user/项目") },
    );
    const list = await json("GET", "/agent/sessions?limit=2");
    assert.equal(list.body.sessions.length, 2);
    assert.equal(list.body.nextCursor, "2");
    for (const s of list.body.sessions) {
      assert.ok(typeof s.id === "string" && s.id && typeof s.title === "string" && typeof s.workspace === "string");
      for (const key of ["createdAt", "updatedAt", "messageCount"]) assert.ok(Number.isFinite(s[key]), key);
      assert.ok(["idle", "busy"].includes(s.status));
      assert.ok(typeof s.model.providerId === "string" && typeof s.model.modelId === "string");
      assert.ok(["off", "minimal", "low", "medium", "high", "xhigh", "max"].includes(s.thinkingLevel));
      assert.equal(s.messages, undefined);
    }
    const scoped = await json("GET", `/agent/sessions?workspace=${encodeURIComponent("/home/user/项目")}`);
    assert.deepEqual(
      scoped.body.sessions.map((s: { id: string }) => s.id),
      [created.body.id],
    );

    const missing = await json("GET", "/agent/sessions/ses_nope/messages?limit=30&view=1");
    assert.equal(missing.status, 404);
    assert.equal(missing.body.error, "not_found");
    assert.equal((await json("POST", "/agent/sessions/ses_nope/prompt", { text: "hi" })).status, 404);
  });

  test("a prompt runs a turn whose reply the last page reads back", async () => {
    const { engine, json } = await startEngine();
    const { body } = await json("POST", "/agent/sessions", {});
    const accepted = await json("POST", `/agent/sessions/${body.id}/prompt`, {
      parts: [{ kind: "text", text: "你好" }],
      projectionVersion: 1,
    });
    assert.equal(accepted.body.execution, "confirmed");
    await engine.sessions.whenIdle(body.id);
    const page = await json("GET", `/agent/sessions/${body.id}/messages?limit=30&view=1`);
    const [user, ...replies] = page.body.messages as Array<{
      role: string;
      parts: Array<{ kind: string; text?: string }>;
    }>;
    assert.deepEqual([user.role, user.parts[0].text], ["user", "你好"]);
    assert.ok(replies.every((m) => m.role === "assistant"));
    assert.match(replies.at(-1)?.parts.find((p) => p.kind === "text")?.text ?? "", /收到：「你好」/);
    assert.equal(page.body.busy, false);
  });

  test("with local auth enforced every /agent route wants the token, but a signed asset URL does not", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "engine-agent-"));
    after(() => fs.rmSync(dir, { recursive: true, force: true }));
    fs.writeFileSync(path.join(dir, "token"), "t0k3n");
    const { json } = await startEngine({
      VASK_DAEMON_LOCAL_AUTH: "enforce",
      VASK_DAEMON_LOCAL_TOKEN_PATH: path.join(dir, "token"),
    });
    assert.equal((await json("GET", "/agent/models")).status, 401);
    assert.equal((await json("GET", "/agent/models", undefined, { "X-Vask-Local-Token": "t0k3n" })).status, 200);
    assert.equal((await json("GET", "/agent/asset/" + "a".repeat(64) + "?sig=x")).status, 404);
  });
});
