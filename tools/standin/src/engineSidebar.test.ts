import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";
import { SEEDED_INVITE } from "./roles/engineSidebar.js";
import { SIDEBAR_SEED_WORKSPACES } from "./roles/engineSidebarSeed.js";

describe("engine stand-in: what the sessions sidebar reads", () => {
  test("workspace=all with limit=0 lists every session of every workspace, beyond one page", async () => {
    const { json } = await startEngine();
    for (let i = 0; i < 55; i++) await json("POST", "/agent/sessions", { title: `s${i}` });
    const all = await json("GET", "/agent/sessions?workspace=all&limit=0");
    assert.ok(all.body.sessions.length > 55, String(all.body.sessions.length));
    assert.equal(all.body.nextCursor, undefined);
    const workspaces = new Set(all.body.sessions.map((s: { workspace: string }) => s.workspace));
    for (const path of Object.values(SIDEBAR_SEED_WORKSPACES)) assert.ok(workspaces.has(path), path);
    assert.equal((await json("GET", "/agent/sessions?workspace=all")).body.sessions.length, 50);
  });

  test("a pending memory invitation leaves the list once answered", async () => {
    const { json } = await startEngine();
    assert.deepEqual((await json("GET", "/agent/memory/grants/pending")).body.pending, [SEEDED_INVITE]);
    const bank = encodeURIComponent(SEEDED_INVITE.id);
    assert.equal((await json("POST", `/agent/memory/banks/${bank}/grants/accept`)).status, 200);
    assert.deepEqual((await json("GET", "/agent/memory/grants/pending")).body.pending, []);
    assert.equal((await json("POST", `/agent/memory/banks/${bank}/grants/decline`)).status, 404);
  });

  test("creating, renaming and deleting a session are announced on the stream", async () => {
    const { json, stream } = await startEngine();
    const events = await stream("/agent/events");
    const id = (await json("POST", "/agent/sessions", { title: "a" })).body.id;
    await json("PATCH", `/agent/sessions/${id}`, { title: "b" });
    await json("DELETE", `/agent/sessions/${id}`);
    await events.until(() => events.all().some((e) => e.type === "session.deleted"));
    const types = events
      .all()
      .filter((e) => e.sessionId === id && ["session.created", "session.updated", "session.deleted"].includes(e.type))
      .map((e) => e.type);
    assert.deepEqual(types, ["session.created", "session.updated", "session.deleted"]);
    events.close();
  });
});
