import { describe, expect, it } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { polishRequestText, polishSelection, trimPolished } from "./polish";

describe("polish", () => {
  const before = "第一段已经写好了，不用改。";
  const after = "后面这一段也保持原样不变。";

  it.each<[string, string, string, string, string]>([
    ["an echo of the text after is cut", `润色后的句子。${after}`, before, after, "润色后的句子。"],
    ["an echo of the text before is removed", `${before}润色后的句子。`, before, after, "润色后的句子。"],
    ["surroundings under 8 characters are left alone", "短前润色短后", "短前", "短后", "短前润色短后"],
    ["only echoes leave nothing", `  ${after}`, "", after, ""],
  ])("%s", (_name, answer, textBefore, textAfter, expected) => {
    expect(trimPolished(answer, textBefore, textAfter)).toBe(expected);
  });

  it("asks with the selection and, in a session, the recent turns for tone", () => {
    expect(polishRequestText("把这句写好")).toBe("请美化这段文字：\n把这句写好");
    expect(
      polishRequestText("把这句写好", [
        { role: "user", text: "帮我写信" },
        { role: "assistant", text: "好的" },
      ]),
    ).toBe("请美化这段文字：\n把这句写好\n\n最近对话上下文（仅供语气参照，禁止复述）：\n用户：帮我写信\nAI：好的");
  });

  it("gives up after 8 s, aborting the request; an answer of only echoes is empty", async () => {
    const clock = createFakeClock();
    let signal!: AbortSignal;
    const slow = polishSelection(
      { clock, complete: (_user, s) => ((signal = s), new Promise<string>(() => undefined)) },
      { before, selection: "x", after },
    );
    const outcome = slow.catch((error: Error) => error.message);
    await clock.advance(7_999);
    expect(signal.aborted).toBe(false);
    await clock.advance(1);
    expect(await outcome).toBe("polish.timeout");
    expect(signal.aborted).toBe(true);

    const echo = polishSelection({ clock, complete: async () => after }, { before, selection: "x", after });
    await expect(echo).rejects.toThrow("polish.empty");
  });
});
