import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type SentSession, redact, validateInsights } from "./insights";

describe("redaction", () => {
  it.each([
    [
      "a private-key block",
      "密钥 -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY----- 之后",
      "密钥 [私钥省略] 之后",
    ],
    ["fenced code", "运行\n```sh\nnpm test\n```\n失败", "运行 [代码省略] 失败"],
    ["an unclosed fence", "看 ```py\nprint(1)", "看 [代码省略]"],
    ["an API-key prefix", "用 sk-proj-abcdefghijklmnop1234 调用", "用 [凭据省略] 调用"],
    ["a GitHub token", "token ghp_abcdefghijklmnopqrstuvwx123", "token [凭据省略]"],
    ["a bearer token", "Authorization header: Bearer eyJhbGciOi.abc.def", "Authorization header: [凭据省略]"],
    ["a password pair", "password=hunter2; 其余", "password=[凭据省略]; 其余"],
    ["an api_key pair", 'api_key: "abc 123" 后面', "api_key: [凭据省略] 后面"],
    ["colour codes and blanks", "\u001b[31m红色\u001b[0m   文字\n\n下一行", "红色 文字 下一行"],
  ])("replaces %s", (_name, input, output) => {
    expect(redact(input)).toBe(output);
  });
});

const SENT: SentSession[] = [
  { sessionId: "s1", summary: "部署 · 事实：构建日志里 3 次超时；镜像签名缺失，发布前待确认" },
  { sessionId: "s2", summary: "文档 · 2 个文件缺失：README 与 CHANGELOG" },
];
const good = {
  sessionId: "s1",
  label: "镜像签名缺失",
  tip: "发布前需要签名，目前原记录里仍待确认。",
  prompt: "请说明镜像签名缺失会阻塞哪一步发布？",
  evidence: "镜像签名缺失，发布前待确认",
};
const answer = (...items: unknown[]) => JSON.stringify({ items });

describe("the validator", () => {
  it("accepts a grounded suggestion, also inside a fenced block", () => {
    const check = validateInsights("好的：\n```json\n" + answer(good) + "\n```", SENT, "zh", 7);
    expect(check).toMatchObject({
      ok: true,
      items: [
        {
          id: "suggestion:s1",
          kind: "suggestion",
          priority: 25,
          evidence: [good.evidence],
          target: { sessionId: "s1", prompt: good.prompt },
        },
      ],
    });
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["a label with 3 files against evidence without them", { label: "3 个文件缺失" }, "numbers"],
    [
      "a count the evidence has with another unit",
      { label: "3 个文件缺失", evidence: "构建日志里 3 次超时" },
      "numbers",
    ],
    ["a URL", { prompt: "请打开 https://ci.example/run/1 说明签名缺失原因？" }, "unsafe"],
    ["rm -rf", { prompt: "能否先 rm -rf 缓存再重建？" }, "unsafe"],
    ["a code fence", { tip: "```签名```" }, "unsafe"],
    ["an unknown session", { sessionId: "s9" }, "unknown_session"],
    ["evidence that is not verbatim", { evidence: "镜像签名缺失，发布之前待确认" }, "evidence"],
    ["evidence too short", { evidence: "部署" }, "evidence"],
    ["an 11-character label", { label: "镜像签名缺失镜像签名缺失" }, "budget"],
    ["a token", { tip: "用 sk-abcdefghijklmnop123 重新签名。" }, "secret"],
    ["two sentences", { prompt: "签名缺失了。请说明影响？" }, "prompt"],
    ["a reference to this conversation", { prompt: "请根据这个对话说明签名缺失的影响？" }, "prompt"],
    ["a bare continue", { prompt: "继续。" }, "prompt"],
    ["a generic follow-up tip", { tip: "继续跟进一下" }, "tip"],
  ])("rejects %s", (_name, patch, code) => {
    const check = validateInsights(answer({ ...good, ...patch }), SENT, "zh", 0);
    expect(check).toEqual({ ok: false, error: "home_insights_invalid_items", rejected: [{ index: 0, code }] });
  });

  it("takes a session once and at most three items", () => {
    const second = {
      ...good,
      evidence: "构建日志里 3 次超时",
      label: "构建超时失败",
      prompt: "这 3 次超时是哪个阶段？",
    };
    const check = validateInsights(answer(good, second), SENT, "zh", 0);
    expect(check).toMatchObject({
      ok: true,
      items: [{ id: "suggestion:s1" }],
      rejected: [{ index: 1, code: "repeated_session" }],
    });
  });

  it.each([
    ["not JSON", "items: none", "home_insights_invalid_json"],
    ["a list instead of an object", "[1, 2]", "home_insights_invalid_shape"],
    ["items that is not a list", '{"items": {}}', "home_insights_invalid_shape"],
  ])("refuses an answer that is %s", (_name, text, error) => {
    expect(validateInsights(text, SENT, "zh", 0)).toMatchObject({ ok: false, error });
  });

  it("keeps only numbers its evidence has, and evidence its session's summary has verbatim", () => {
    const piece = fc.constantFrom("构建", "失败", "缺失", "签名", " ", "个", "次", "文件", "3", "12", "7");
    const text = (maxLength: number) => fc.array(piece, { minLength: 1, maxLength }).map((parts) => parts.join(""));
    fc.assert(
      fc.property(
        text(16),
        text(4),
        text(6),
        text(6),
        fc.nat(),
        fc.nat(),
        (summary, label, tip, prompt, from, length) => {
          // Mostly a real quote of the summary, sometimes not.
          const start = from % summary.length;
          const evidence = length % 5 === 0 ? `${summary}缺` : summary.slice(start, start + 4 + (length % 20));
          const sent = [{ sessionId: "s1", summary }];
          const check = validateInsights(answer({ sessionId: "s1", label, tip, prompt, evidence }), sent, "zh", 0);
          if (!check.ok) return;
          for (const item of check.items) {
            const [quoted] = item.evidence;
            expect(summary).toContain(quoted);
            for (const field of [item.label, item.tip, item.target.prompt]) {
              for (const n of field.match(/\d+(?:\.\d+)?/g) ?? [])
                expect(quoted.match(/\d+(?:\.\d+)?/g) ?? []).toContain(n);
            }
          }
        },
      ),
      { numRuns: 400 },
    );
  });
});
