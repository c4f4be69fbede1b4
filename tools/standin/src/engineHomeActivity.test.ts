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

  test("requests left open outside a turn are listed until answered, then resolved once", async () => {
    const { json, stream } = await startEngine();
    const questions = async () =>
      (
        (await json("GET", "/agent/questions")).body.requests as {
          requestId: string;
          sessionId: string;
          title: string;
        }[]
      ).filter((r) => r.sessionId === "ses_schema_migrate");
    assert.deepEqual(
      (await questions()).map((r) => r.title),
      ["回滚脚本缺失", "维护窗口待确认"],
    );
    const permissions = (await json("GET", "/agent/permissions")).body.requests as { sessionId: string }[];
    assert.deepEqual(
      permissions.map((r) => r.sessionId),
      ["ses_cert_expiry"],
    );

    const events = await stream("/agent/sessions/ses_schema_migrate/events");
    await events.count(1);
    const [first] = await questions();
    assert.equal((await json("POST", `/agent/permissions/${first.requestId}`, { decision: "allow" })).status, 404);
    assert.equal((await json("POST", `/agent/questions/${first.requestId}`, { answer: "先补回滚脚本" })).status, 200);
    assert.equal((await json("POST", `/agent/questions/${first.requestId}`, { answer: "直接迁移" })).status, 404);
    assert.deepEqual(
      (await questions()).map((r) => r.title),
      ["维护窗口待确认"],
    );
    await events.until(() => events.all().some((e) => e.type === "session.state"));
    const seen = events.all();
    const resolved = seen.find((e) => e.type === "question.resolved");
    assert.deepEqual([resolved?.data?.requestId, resolved?.data?.answer], [first.requestId, "先补回滚脚本"]);
    assert.equal(seen.find((e) => e.type === "session.state")?.data?.pendingInteractionCount, 1);
    events.close();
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
