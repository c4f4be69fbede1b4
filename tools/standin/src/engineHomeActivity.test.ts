import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";

describe("engine material for the home's attention card", () => {
  test("seeded sessions carry open todos, a failed turn and a completed reply", async () => {
    const { json } = await startEngine();
    const listed = (await json("GET", "/agent/sessions?workspace=all&limit=30")).body.sessions as {
      id: string;
      title: string;
      lastTerminal: { reason: string } | null;
    }[];
    const byId = new Map(listed.map((s) => [s.id, s]));
    assert.equal(byId.get("ses_backup_failed")?.lastTerminal?.reason, "error");
    assert.equal(byId.get("ses_cert_expiry")?.lastTerminal?.reason, "completed");
    const todos = (await json("GET", "/agent/todos?sessionId=ses_release_sign")).body.todos as { status: string }[];
    assert.deepEqual(
      todos.map((t) => t.status),
      ["pending", "in_progress", "completed"],
    );
  });

  test("homeInsights quotes the session it was sent, and the control breaks the answer", async () => {
    const { base, json } = await startEngine();
    const config = (await json("GET", "/agent/aux/config")).body as { homeInsights: unknown };
    assert.deepEqual(config.homeInsights, { enabled: true, systemPrompt: null });
    const user = "## ses_cert_expiry\n证书续期待确认\nassistant: 测试环境证书将在 12 天后过期，自动续期任务尚未配置。";
    const ask = () => json("POST", "/agent/aux/complete", { task: "homeInsights", user, owner: "aux_test:home:1" });
    const text = (await ask()).body.text as string;
    const items = JSON.parse(/```json\n([\s\S]*)\n```/.exec(text)![1]).items;
    assert.equal(items.length, 1);
    assert.equal(items[0].sessionId, "ses_cert_expiry");
    assert.ok(user.includes(items[0].evidence), items[0].evidence);

    const mode = (m: string) =>
      fetch(`${base}/__standin/aux/home-insights`, { method: "POST", body: JSON.stringify({ mode: m }) });
    assert.equal((await mode("invalid-json")).status, 200);
    const broken = (await ask()).body.text as string;
    assert.throws(() => JSON.parse(broken));
    assert.equal((await mode("invalid-shape")).status, 200);
    assert.equal(JSON.parse((await ask()).body.text as string).items, undefined);
    assert.equal((await mode("nonsense")).status, 400);
  });
});
