import {
  type HistoryMessage,
  type Part,
  type StoredSession,
  type ToolRecord,
  estimateTokens,
  newSession,
} from "./engineHistory.js";

// What a fresh engine holds: a short session and a long one (several older pages, with tool
// calls, markers and labels), and the generator of long transcripts that also makes the N-message
// sessions of the benchmarks. Content depends only on a message's index, so two sessions made with
// the same length hold the same text.

export const SEEDED_LONG_ID = "ses_long";
const SEEDED_LONG_LENGTH = 200;
const STEP_MS = 20_000;

const PROMPTS = [
  "把上传分片改成 1 MiB 一片",
  "Why does the retry loop never stop?",
  "给 README 加一个安装小节",
  "Run the tests again",
  "把这段 Python 改成 TypeScript",
  "Check src/upload.ts for off-by-one errors",
  "总结一下目前的改动",
  "Add a table of the supported formats",
];

const TOPICS = ["分片上传", "重试策略", "安装说明", "测试结果", "类型迁移", "边界检查", "改动总结", "格式支持"];

const CODE: Array<[string, (n: number) => string]> = [
  [
    "ts",
    (n) =>
      `export function chunkSize(total: number): number {\n  const size = ${(n % 8) + 1} * 1024 * 1024;\n  return Math.min(total, size);\n}`,
  ],
  [
    "python",
    (n) =>
      `def backoff(attempt: int) -> float:\n    base = ${(n % 5) + 1}.0\n    return min(30.0, base * 2 ** attempt)`,
  ],
  ["bash", (n) => `npm test -- --grep upload\ncurl -s http://127.0.0.1:${5000 + (n % 100)}/health`],
  ["rust", (n) => `fn offset(received: u64, size: u64) -> u64 {\n    received.min(size) + ${n % 3}\n}`],
];

function assistantText(turn: number): string {
  const topic = TOPICS[turn % TOPICS.length];
  const [lang, code] = CODE[turn % CODE.length];
  const lines = [
    `### 第 ${turn} 轮：${topic}`,
    "",
    `这一轮处理${topic}。改动集中在一个函数里，行为与之前保持一致，只修正了边界情况（第 ${turn} 处）。`,
    "",
    "```" + lang,
    code(turn),
    "```",
    "",
    `- 先确认输入范围，再计算结果`,
    `- 失败时记录一条日志，编号 ${turn}`,
  ];
  if (turn % 5 === 0)
    lines.push("", "| 项目 | 结果 |", "|---|---|", `| 单元测试 | ${turn % 7} 个失败 |`, "| 构建 | 通过 |");
  if (turn % 7 === 0) lines.push("", `问题出在 src/upload.ts:${(turn % 200) + 1}。`);
  return lines.join("\n");
}

function toolCall(turn: number, id: string, messageId: string, at: number): ToolRecord {
  const base = {
    toolCallId: id,
    messageId,
    startedAt: at,
    status: "success" as const,
    durationMs: 300 + (turn % 9) * 100,
  };
  switch (turn % 4) {
    case 0:
      return {
        ...base,
        tool: "read",
        title: "src/upload.ts",
        args: { path: "src/upload.ts", offset: turn % 50, limit: 40 },
        result: { content: `// upload.ts (${turn})\nexport const CHUNK = 1 << 20;` },
      };
    case 1:
      return {
        ...base,
        tool: "bash",
        title: "npm test",
        args: { command: "npm test -- --grep upload" },
        result: { output: `✓ upload splits at 1 MiB\n✓ retries once\n${turn % 3} skipped`, exitCode: 0 },
      };
    case 2:
      return {
        ...base,
        tool: "edit",
        title: "src/upload.ts",
        args: { path: "src/upload.ts", oldString: "const CHUNK = 512 * 1024;", newString: "const CHUNK = 1 << 20;" },
        result: { ok: true },
        tond: {
          fileChanges: [
            {
              path: "src/upload.ts",
              added: 1,
              removed: 1,
              diff: "-const CHUNK = 512 * 1024;\n+const CHUNK = 1 << 20;",
            },
          ],
        },
      };
    default:
      return {
        ...base,
        tool: "grep",
        title: "offset",
        args: { pattern: "offset", path: "src" },
        result: { output: `src/upload.ts:${(turn % 90) + 1}:  const offset = received;` },
      };
  }
}

/** `count` messages of a long working session, appended to `s` from `from` on. */
export function appendGenerated(s: StoredSession, count: number, from: number): void {
  for (let i = 0; i < count; i++) {
    const at = from + i * STEP_MS;
    const turn = Math.floor(s.messages.length / 2) + 1;
    const id = `msg_${s.id.replace(/^ses_/, "")}_h${s.messages.length + 1}`;
    if (s.messages.length % 2 === 0) {
      const text = `${PROMPTS[turn % PROMPTS.length]}（第 ${turn} 轮）`;
      s.messages.push({
        id,
        role: "user",
        createdAt: at,
        parts: [{ id: "p_0", kind: "text", text }],
        contentVersion: 1,
      });
      continue;
    }
    const parts: Part[] = [];
    if (turn % 4 === 1)
      parts.push({
        id: "p_0",
        kind: "thinking",
        text: `先看${TOPICS[turn % TOPICS.length]}相关的代码，再决定改哪里。`,
        startedAt: at,
        endedAt: at + 900,
      });
    if (turn % 3 === 0) {
      const callId = `call_${s.id.replace(/^ses_/, "")}_h${turn}`;
      s.tools[callId] = toolCall(turn, callId, id, at + 1000);
      parts.push({ id: `pt_${callId}`, kind: "tool", toolCallId: callId });
    }
    const text = assistantText(turn);
    parts.push({ id: `p_${parts.length}`, kind: "text", text, startedAt: at + 2000 });
    const usage = { inputTokens: 1200 + turn * 40, outputTokens: estimateTokens(text) };
    const message: HistoryMessage = {
      id,
      role: "assistant",
      createdAt: at,
      parts,
      usage,
      finishReason: "stop",
      contentVersion: 1,
    };
    s.messages.push(message);
    s.stats.inputTokens += usage.inputTokens;
    s.stats.outputTokens += usage.outputTokens;
  }
  s.stats.cost = Math.round((s.stats.inputTokens * 3 + s.stats.outputTokens * 15) / 1000) / 1000;
  s.stats.contextUsed = Math.min(s.stats.contextLimit, s.stats.inputTokens % s.stats.contextLimit);
  s.updatedAt = s.messages.at(-1)?.createdAt ?? s.updatedAt;
}

/** A session of `count` generated messages, the newest a minute ago. */
export function generatedSession(
  id: string,
  count: number,
  workspace: string,
  now: number,
  title?: string,
): StoredSession {
  const from = now - 60_000 - count * STEP_MS;
  const s = newSession(id, workspace, from, { title: title ?? `长会话（${count} 条消息）` });
  appendGenerated(s, count, from);
  return s;
}

/** A short conversation of alternating user and assistant lines a second apart, its last turn completed. */
export function shortSession(
  id: string,
  title: string,
  workspace: string,
  at: number,
  lines: string[],
  fields: Partial<StoredSession> = {},
): StoredSession {
  // The serial starts past the seeded ids, so a turn's ids never repeat them.
  const s = newSession(id, workspace, at, {
    title,
    updatedAt: at + lines.length * 1000,
    serial: lines.length,
    ...fields,
  });
  s.messages = lines.map((text, i) => ({
    id: `msg_${id.replace(/^ses_/, "")}_${i + 1}`,
    role: i % 2 === 0 ? "user" : "assistant",
    createdAt: at + i * 1000,
    parts: [{ id: "p_0", kind: "text", text }],
    contentVersion: 1,
    ...(i % 2 === 1 ? { finishReason: "stop" } : {}),
  }));
  s.lastTerminal = { reason: "completed", at: s.updatedAt };
  return s;
}

export function seedSessions(workspace: string, now = Date.now()): StoredSession[] {
  const long = generatedSession(
    SEEDED_LONG_ID,
    SEEDED_LONG_LENGTH,
    workspace,
    now - 3 * 3_600_000,
    "重构上传模块（长会话）",
  );
  const at = (i: number) => long.messages[i].createdAt + 1;
  long.markers = [
    {
      id: "cmp_long_1",
      kind: "compaction",
      position: 40,
      ts: at(39),
      reason: "auto",
      shortSummary: "上传模块的前 20 轮",
      summary: "讨论了分片大小、重试与日志。",
      tokensBefore: 96_000,
      tokensAfter: 12_000,
    },
    {
      id: "meta_long_1",
      kind: "meta",
      position: 80,
      ts: at(79),
      metaKind: "model",
      value: "rivivu-lite",
      source: "engine",
    },
    {
      id: "ntc_long_1",
      kind: "notice",
      position: 120,
      ts: at(119),
      customType: "info",
      content: "工作区已切换到 ~/projects/demo",
      attribution: "engine",
      details: {},
    },
  ];
  long.targetLabels[long.messages[10].id] = ["重要"];
  long.lastTerminal = { reason: "completed", at: long.updatedAt };
  return [
    shortSession("ses_readme", "整理项目说明", workspace, now - 90 * 60_000, [
      "帮我看看 README 有哪些缺漏",
      "README 缺少安装步骤和许可证说明。",
    ]),
    long,
  ];
}
