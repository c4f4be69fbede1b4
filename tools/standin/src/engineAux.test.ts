import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";

describe("engine auxiliary tasks for the composer", () => {
  test("autocomplete continues the typed text, polish rewrites the passage, and a delay holds only its task", async () => {
    const { base, json } = await startEngine();
    const ask = (task: string, user: string) => json("POST", "/agent/aux/complete", { task, user, owner: "aux_test" });

    const completion = await ask("autocomplete", "对话上下文：\nAI：好\n\n我正在输入：我们今天");
    assert.equal(completion.body.text, "今天，我们明天再一起看看结果。然后再说");
    const polished = await ask(
      "polish",
      "请美化这段文字：\nfix   this\n\n最近对话上下文（仅供语气参照，禁止复述）：\n用户：hi",
    );
    assert.equal(polished.body.text, "fix this（已润色）");

    const set = await fetch(`${base}/__standin/aux/delay`, {
      method: "POST",
      body: JSON.stringify({ task: "polish", delayMs: 2_000 }),
    });
    assert.equal(set.status, 200);
    // The held polish is still out when an autocomplete asked after it has its answer.
    let polishDone = false;
    const held = ask("polish", "请美化这段文字：\nx").then((answer) => ((polishDone = true), answer));
    await ask("autocomplete", "我正在输入：ab");
    assert.equal(polishDone, false);
    assert.equal((await held).body.text, "x（已润色）");
  });
});
