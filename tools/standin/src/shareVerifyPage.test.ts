import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { createDaemon } from "./roles/daemon.js";
import { FriendWorld, SEEDED_FRIEND } from "./roles/friendWorld.js";

const SHIM = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../scripts/dev-bin/xdg-open");
const OWNER = "1000042";

/** One desktop of `world`, signed in as `user` through its own login page. */
async function desktop(world: FriendWorld, user: string) {
  const made = createDaemon({}, { friendWorld: world });
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  after(() => made.service.close());
  const login = (await (await fetch(`${base}/auth/login`, { method: "POST", body: "{}" })).json()) as { url: string };
  await fetch(`${login.url}&user=${user}`);
  const call = async (route: string, body?: unknown) => {
    const response = await fetch(`${base}/frends/${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "content-type": "application/json", "x-vask-friend-owner": user },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return ((await response.json()) as { data?: any }).data;
  };
  return { base, call };
}

async function sharingDesktop(world = new FriendWorld()) {
  const { base, call } = await desktop(world, OWNER);
  await call("chat/prepare", {});
  const begun = await call("chat/share/begin", {
    peer: SEEDED_FRIEND,
    duration: "permanent",
    locale: "en",
    reception: { capability: "agent.session" },
  });
  const state = async () => (await call(`chat/share/status/${begun.id}`)).state as string;
  return { base, begun: begun as { id: string; url: string }, state };
}

describe("the device-sharing verification page", () => {
  test("is served at the link's path and confirms the share whose token the page posts", async () => {
    const { base, begun, state } = await sharingDesktop();
    const page = await fetch(new URL(begun.url).origin.replace("localhost", "127.0.0.1") + "/");
    assert.equal(page.status, 200);
    assert.match(page.headers.get("content-type") ?? "", /^text\/html/);
    assert.match(await page.text(), /<button id="confirm"/);

    const post = (token: string) =>
      fetch(`${base}/share/verify`, { method: "POST", body: JSON.stringify({ token }) }).then((r) => r.status);
    assert.equal(await post("x".repeat(43)), 404);
    assert.equal(await post(`#${new URL(begun.url).hash.slice(1)}`), 404);
    assert.equal(await state(), "pending");
    assert.equal(await post(new URL(begun.url).hash.slice(1)), 200);
    assert.equal(await state(), "completed");
    assert.equal(await post(new URL(begun.url).hash.slice(1)), 404);
  });

  test("is confirmed by the xdg-open shim, and the friend then lists the device", async () => {
    const world = new FriendWorld();
    const { begun, state } = await sharingDesktop(world);
    const friend = await desktop(world, SEEDED_FRIEND);
    await promisify(execFile)("sh", [SHIM, begun.url], { env: { ...process.env, VASK_XDG_OPEN_SHIM: "" } });
    assert.equal(await state(), "completed");
    const listed = await friend.call("command", { operation: "devices.list", params: { peer: OWNER } });
    assert.deepEqual(
      listed.items.map((d: { validUntil: number }) => d.validUntil),
      [253_402_300_799_000],
    );
  });
});
