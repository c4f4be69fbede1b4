import { describe, expect, it } from "vitest";
import { buildTimerSystemPrompt } from "./timerSystemPrompt";
import { cutText, scheduleKindLabel, statusFromMessages, summaryFromMessages } from "./timerRules";

const assistant = (finishReason: string, text = "") => ({
  role: "assistant",
  finishReason,
  parts: [{ kind: "text", text }],
});
const user = { role: "user", parts: [{ kind: "text", text: "go" }] };

describe("timer rules", () => {
  it("writes the system instruction exactly, ending in two line feeds", () => {
    expect(buildTimerSystemPrompt("tm_1", "晨报")).toBe(
      "【系统指令】你是「定时任务系统」创建的执行代理（定时器 ID：tm_1，名称：「晨报」），当前没有用户在与你对话。\n" +
        "规则：\n" +
        "1. 你是谁：本会话由定时任务自动创建，不是用户发起。不要向用户提问（提问通道不可用），自主完成目标；遇到需要选择的场景按最合理方案继续，不要等待确认。\n" +
        '2. 任务完成后，调用命令「vask timer result tm_1 --summary "一句话标题" --body "正文内容"」把结果退回定时器：--summary 是一句话标题（显示在定时器卡片的记录列表里），--body 是正文（完整结论/报告，可多行；较长时写入文件后用 --body-file <路径> 传）。可多次调用，最后一次为准。\n' +
        "3. 你可以用「vask timer get tm_1」查看本定时器的配置与执行记录；任务要求停止时用「vask timer stop tm_1」。\n" +
        "4. 结尾给出简洁结论。\n\n",
    );
  });

  it.each([
    ["the newest assistant message failed", [assistant("error"), user, assistant("stop"), assistant("error")], "error"],
    ["it was aborted", [assistant("aborted")], "aborted"],
    ["it stopped normally", [assistant("error"), assistant("stop")], "completed"],
    ["no assistant message among the last 5", [assistant("error"), user, user, user, user, user], "completed"],
    ["no messages", [], "completed"],
  ])("status when %s", (_name, messages, status) => {
    expect(statusFromMessages(messages)).toBe(status);
  });

  it.each([
    ["short text stays", "abc", 500, "abc"],
    ["cut at the limit", "x".repeat(600), 500, "x".repeat(500)],
    ["an emoji across the edge goes whole", "x".repeat(499) + "😀", 500, "x".repeat(499)],
    ["an emoji inside the limit stays", "x".repeat(498) + "😀y", 500, "x".repeat(498) + "😀"],
  ])("cut: %s", (_name, text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
  });

  it("summarises the newest assistant message's text parts, trimmed", () => {
    const reply = {
      role: "assistant",
      parts: [
        { kind: "thinking", text: "hm" },
        { kind: "text", text: " a" },
        { kind: "text", text: "b " },
      ],
    };
    expect(summaryFromMessages([assistant("stop", "old"), reply, user])).toBe("ab");
  });

  it.each([
    [{ kind: "interval", every: "12h" }, "每 12 小时"],
    [{ kind: "calendar", unit: "week", weekday: 3, time: "09:30" }, "每周3 09:30"],
    [{ kind: "calendar", unit: "month", monthday: 31, time: "07:00" }, "每月 31 日 07:00"],
    [{ kind: "countdown", durationMs: 5.4 * 60_000, loop: { mode: "once" } }, "倒计时 5 分钟 · 单次"],
    [{ kind: "countdown", durationMs: 600_000, loop: { mode: "repeat", times: 3 } }, "倒计时 10 分钟 · 循环 3 次"],
    [{ kind: "countdown", durationMs: 600_000, loop: { mode: "repeat", times: null } }, "倒计时 10 分钟 · 持续循环"],
  ] as const)("reads schedule %j as %s", (schedule, text) => {
    expect(scheduleKindLabel(schedule)).toBe(text);
  });
});
