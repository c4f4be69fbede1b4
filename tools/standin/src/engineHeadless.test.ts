import assert from "node:assert/strict";
import { test } from "node:test";
import { startEngine } from "./engineTestKit.js";

// A timer's session carries a fixed instruction in front of the timer's prompt; its words (which
// mention asking and waiting) must not pick the script, or every timer session would hang on a
// question. The timer's own words still choose, so a timer test can pick an outcome.

test("a headless session's script comes from the words after its instruction", async () => {
  const e = await startEngine({ VASK_ENGINE_PACE_MS: "0" });
  await e.json("POST", "/__standin/engine-sessions/config", { paceMs: 0 });
  const instruction = "规则：不要向用户提问，不要等待确认。\n\n";
  const cases: Array<[string[], string, string]> = [
    [["headless"], "写日报", "default"],
    [["headless"], "这次会出错", "error"],
    [["headless"], "额度用完", "credits"],
    [[], "写日报", "question"],
  ];
  for (const [labels, words, script] of cases) {
    const id = await e.newSession();
    await e.json("PATCH", `/agent/sessions/${id}`, { labels });
    const held = e.sessions.whenHeld(id).then(() => "held");
    const idle = e.sessions.whenIdle(id).then(() => "idle");
    assert.equal((await e.json("POST", `/agent/sessions/${id}/prompt`, { text: instruction + words })).status, 200);
    const turn = (e.sessions.describe().sessions as Array<Record<string, any>>).find((s) => s.id === id)!.turn;
    assert.equal(turn?.script, script, `${labels.join()} ${words}`);
    if ((await Promise.race([held, idle])) === "held") await e.json("POST", `/agent/sessions/${id}/abort`, {});
  }
});
