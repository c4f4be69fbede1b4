import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";

describe("engine settings areas", () => {
  test("subagent roles: a pinned reference locks its role, default unlocks it, and the switch answers 404", async () => {
    const { base, json } = await startEngine();
    const roles = (await json("GET", "/agent/subagent-models")).body.roles;
    assert.deepEqual(Object.keys(roles), ["smol", "slow", "designer", "tiny"]);
    const pinned = await json("PUT", "/agent/subagent-models", { role: "smol", ref: "openai/gpt-5:low" });
    assert.deepEqual(pinned.body.roles.smol, { ref: "openai/gpt-5:low", locked: true });
    const back = await json("PUT", "/agent/subagent-models", { role: "smol", ref: "default" });
    assert.deepEqual(back.body.roles.smol, { ref: "default", locked: false });
    assert.equal((await json("PUT", "/agent/subagent-models", { role: "boss", ref: "x/y" })).status, 400);

    await fetch(`${base}/__standin/engine-subagent-roles`, { method: "POST", body: JSON.stringify({ missing: true }) });
    assert.equal((await json("GET", "/agent/subagent-models")).status, 404);
    assert.equal((await json("PUT", "/agent/subagent-models", { role: "smol", ref: "default" })).status, 404);
  });

  test("aux configuration: a partial write merges into the whole and is announced", async () => {
    const { json, stream } = await startEngine();
    const events = await stream("/agent/events");
    const answer = await json("PUT", "/agent/aux/config", {
      tts: { voice: "xiaoyu" },
      homeInsights: { enabled: false },
    });
    assert.deepEqual(answer.body.tts, { model: null, voice: "xiaoyu" });
    assert.deepEqual(answer.body.homeInsights, { systemPrompt: null, enabled: false });
    assert.deepEqual(answer.body.ttsDigest, { systemPrompt: null, contextScope: "last" });
    const announced = () => events.all().find((frame) => frame.type === "config.updated");
    await events.until(() => !!announced());
    assert.deepEqual(announced()?.data, { key: "aux" });
    events.close();
  });

  test("a settings write is announced on the global stream, the tool-group style's included", async () => {
    const { json, stream } = await startEngine();
    const events = await stream("/agent/events");
    const announced = () => events.all().filter((frame) => frame.type === "config.updated");
    assert.equal((await json("PUT", "/agent/settings", { display: { theme: "paper" } })).status, 200);
    await events.until(() => announced().length === 1);
    assert.equal((await json("PUT", "/agent/settings/display-style", { style: "icons" })).status, 200);
    await events.until(() => announced().length === 2);
    assert.deepEqual(
      announced().map((frame) => frame.data),
      [{ key: "settings" }, { key: "settings" }],
    );
    events.close();
  });
});
