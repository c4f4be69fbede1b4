import { createHash } from "node:crypto";
import { deflateSync } from "node:zlib";
import type { Asset } from "./engineAssets.js";
import type { HistoryMessage, Part, StoredSession, SubagentRecord, ToolRecord } from "./engineHistory.js";
import { newSession } from "./engineHistory.js";
import type { Json } from "./engineAgentKit.js";
import { appendGenerated } from "./engineSeed.js";

// The showcase session: every kind of transcript row and marker, replies with math, a diagram,
// several code languages, an alert, footnotes and path links, images through the asset route, and
// a local image link to a screenshot taken more than two history pages (of 100) earlier. Its
// content is fixed, so tests can name what they look for.

export const SHOWCASE_ID = "ses_showcase";
const EARLY_MESSAGES = 240;

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A small PNG of one colour. */
export function solidPng(width: number, height: number, rgb: [number, number, number]): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.writeUInt8(8, 8);
  header.writeUInt8(2, 9);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

interface ShowcaseImage {
  record: Json;
  asset: Asset;
}

function image(path: string, rgb: [number, number, number]): ShowcaseImage {
  const bytes = solidPng(48, 32, rgb);
  const sha256 = createHash("sha256").update(bytes).digest("hex");
  const name = path.split("/").pop()!;
  return {
    record: { mime: "image/png", path, name, size: bytes.length, sha256, assetId: sha256, url: "" },
    asset: { mime: "image/png", bytes },
  };
}

const REPLY = (workspace: string) => `## 展示：渲染能力

行内数学 $x^2 + y^2 = z^2$，价格写作 $5 和 $6 不是公式。

$$
\\int_0^1 x^2\\,dx = \\frac{1}{3}
$$

> [!NOTE]
> 这是一条提示。

\`\`\`ts
export const answer: number = 42;
\`\`\`

\`\`\`python
def answer() -> int:
    return 42
\`\`\`

\`\`\`rust
fn answer() -> u32 { 42 }
\`\`\`

\`\`\`mermaid
graph TD
  A[开始] --> B{检查}
  B -->|通过| C[完成]
\`\`\`

问题在 ${workspace}/src/upload.ts:42，另见 src/retry.ts 与 /usr/local/bin/tool.sh:7。[^1]

早先的截图：![早先的截图](${workspace}/shots/early.png)

[^1]: 脚注的内容。`;

export interface Showcase {
  session: StoredSession;
  assets: Map<string, Asset>;
}

export function showcaseSession(workspace: string, now = Date.now()): Showcase {
  const assets = new Map<string, Asset>();
  const keep = (img: ShowcaseImage) => (assets.set(img.record.sha256 as string, img.asset), img.record);
  const early = keep(image(`${workspace}/shots/early.png`, [40, 120, 220]));
  const shot1 = keep(image(`${workspace}/shots/page-1.png`, [220, 80, 60]));
  const shot2 = keep(image(`${workspace}/shots/page-2.png`, [60, 180, 90]));
  const pasted = keep(image(`${workspace}/pasted.png`, [200, 200, 40]));

  // Generated history takes 20 s a message; it all lies well before the showcase's own messages.
  const start = now - EARLY_MESSAGES * 20_000 - 3_600_000;
  const s = newSession(SHOWCASE_ID, workspace, start, { title: "展示：所有行类型" });
  // A screenshot long ago, then enough ordinary history that it lies over two pages back.
  const earlyCall = "call_showcase_early";
  s.messages.push(
    { id: "msg_showcase_e1", role: "user", createdAt: start, parts: [{ id: "p_0", kind: "text", text: "截个图" }], contentVersion: 1 },
    {
      id: "msg_showcase_e2",
      role: "assistant",
      createdAt: start + 1000,
      parts: [{ id: "pt_early", kind: "tool", toolCallId: earlyCall }, { id: "p_1", kind: "text", text: "截好了。" }],
      finishReason: "stop",
      contentVersion: 1,
    },
  );
  s.tools[earlyCall] = {
    toolCallId: earlyCall,
    tool: "browser",
    title: "screenshot",
    args: { action: "screenshot", path: `${workspace}/shots/early.png` },
    startedAt: start + 1000,
    messageId: "msg_showcase_e2",
    status: "success",
    durationMs: 900,
    result: { ok: true },
    images: [early],
  };
  appendGenerated(s, EARLY_MESSAGES, start + 5000);

  let at = now - 600_000;
  const tick = () => (at += 1000);
  const m = (role: HistoryMessage["role"], parts: Part[], extra: Partial<HistoryMessage> = {}): HistoryMessage => {
    const message: HistoryMessage = { id: `msg_showcase_${s.messages.length + 1}`, role, createdAt: tick(), parts, contentVersion: 1, ...extra };
    s.messages.push(message);
    return message;
  };
  const tools: ToolRecord[] = [];
  const call = (tool: string, args: Json, result: unknown, extra: Partial<ToolRecord> = {}): Part => {
    const id = `call_showcase_${tools.length + 1}`;
    tools.push({ toolCallId: id, tool, title: tool, args, startedAt: at, messageId: "", status: "success", durationMs: 1200 + tools.length * 700, result, ...extra });
    return { id: `pt_${id}`, kind: "tool", toolCallId: id };
  };
  const longOutput = Array.from({ length: 3000 }, (_, i) => `\u001b[32mok\u001b[0m line ${i + 1}`).join("\n");

  m("user", [
    { id: "p_0", kind: "text", text: "把所有能显示的内容都展示一遍" },
    { id: "p_1", kind: "image", ...pasted },
  ]);
  const work = m(
    "assistant",
    [
      { id: "p_0", kind: "thinking", text: "先看看项目结构。然后逐个工具演示。", startedAt: at, endedAt: at + 2400 },
      { id: "p_1", kind: "redactedThinking" },
      call("read", { path: "src/upload.ts", offset: 1, limit: 40 }, { content: "export const CHUNK = 1 << 20;" }),
      call("grep", { pattern: "offset", path: "src" }, { output: "src/upload.ts:12:  const offset = 0;\nsrc/retry.ts:3:  offset += 1;" }),
      call("glob", { pattern: "src/**/*.ts" }, { files: ["src/upload.ts", "src/retry.ts"] }),
      call("bash", { command: "npm test\n# and more" }, { output: longOutput, exitCode: 0 }),
      call("edit", { path: "src/upload.ts", oldString: "a\nb\nc\nd\ne\nold\nf\ng\nh\ni", newString: "a\nb\nc\nd\ne\nnew\nf\ng\nh\ni" }, { ok: true }),
      call("write", { path: "docs/notes.md", content: "# 笔记\n\n第一行\n第二行" }, { ok: true }),
      call("eval", { language: "python", code: "print(6 * 7)" }, { output: "42" }),
      call("web_search", { query: "chunked upload" }, { results: [{ title: "Chunked uploads", url: "https://example.com/chunks", snippet: "How to split." }] }),
      call("hub", { op: "send", to: "reviewer", message: "请看一下 upload.ts 的改动" }, { receipts: [{ outcome: "delivered" }] }),
      call("hub", { op: "wait", from: "reviewer" }, {}),
      call("lsp", { action: "references" }, { references: [{ path: "src/upload.ts", line: 12, name: "offset" }] }),
      call("mcp__files_list", { dir: "/tmp" }, { entries: 3, names: ["a", "b", "c"] }),
      call("browser", { action: "screenshot", url: "http://localhost:5173" }, { ok: true, viewEvidence: "inspect" }, { images: [shot1] }),
      call("inspect_image", { path: `${workspace}/shots/page-2.png` }, { ok: true, viewEvidence: "image-content" }, { images: [shot2] }),
      { id: "p_2", kind: "text", text: "." },
    ],
    { finishReason: "toolUse", usage: { inputTokens: 5400, outputTokens: 800 } },
  );
  const plan = m(
    "assistant",
    [
      call("todo", {}, { ok: true }, { todoSnapshot: { items: [{ content: "读代码", status: "in_progress" }, { content: "写测试", status: "pending" }] } }),
      call("todo", {}, { ok: true }, { todoSnapshot: { items: [{ content: "读代码", status: "completed" }, { content: "写测试", status: "in_progress" }] } }),
      call("ask", { question: "用哪种分片大小？" }, { answer: "1 MiB" }),
      call("task", { task: "并行检查两个模块\n细节略" }, { ok: true }),
    ],
    { finishReason: "toolUse" },
  );
  m("assistant", [{ id: "p_0", kind: "text", text: REPLY(workspace), startedAt: at }, { id: "p_1", kind: "image", ...shot1 }], {
    finishReason: "stop",
    usage: { inputTokens: 6200, outputTokens: 1500 },
  });
  m("user", [{ id: "p_0", kind: "text", text: "/compact" }]);
  m("assistant", [
    { id: "p_0", kind: "compaction", compactionReason: "manual", shortSummary: "前面的展示", summary: "展示了工具与渲染。", tokensBefore: 0 },
    { id: "p_1", kind: "command", command: "/compact", text: "" },
    // A part kind this interface does not know.
    { id: "p_2", kind: "hologram" as Part["kind"], data: { beam: 1 } },
  ]);
  m("system", [{ id: "p_0", kind: "text", text: "系统提示：会话已恢复。" }]);
  m("system", [{ id: "p_0", kind: "fallback", label: "branchSummary", data: { summary: "从第 3 轮分出的分支。" } }]);
  m("assistant", [{ id: "p_0", kind: "text", text: "被截断的回复……" }], { finishReason: "length" });

  for (const [i, tool] of tools.entries()) {
    tool.messageId = i < 15 ? work.id : plan.id;
    s.tools[tool.toolCallId] = tool;
  }
  const taskCall = tools.find((t) => t.tool === "task")!.toolCallId;
  const subagent = (id: string, task: string, status: SubagentRecord["status"], toolCount: number): SubagentRecord => ({
    subagentId: id,
    parentToolCallId: taskCall,
    status,
    task,
    role: "explorer",
    model: "rivivu-lite",
    lastText: `${task}：完成检查。`,
    recentTools: ["read", "grep"],
    toolCount,
    tokens: 12_400 + toolCount * 100,
    contextTokens: 8_000,
    currentTool: status === "running" ? "grep" : null,
    cost: 0.0421 * toolCount,
    durationMs: 42_000 + toolCount * 1000,
    summary: "",
    startedAt: at,
    messages: [
      { id: `${id}_m1`, role: "user", createdAt: at, parts: [{ id: "p_0", kind: "text", text: task }], contentVersion: 1 },
      { id: `${id}_m2`, role: "assistant", createdAt: at + 500, parts: [{ id: "p_0", kind: "text", text: `${task}：完成检查。` }], finishReason: "stop", contentVersion: 1 },
    ],
  });
  s.subagents.sa_showcase_1 = subagent("sa_showcase_1", "检查上传模块", "done", 6);
  s.subagents.sa_showcase_2 = subagent("sa_showcase_2", "检查重试模块", "running", 18);

  const base = EARLY_MESSAGES + 2;
  const ts = (i: number) => s.messages[Math.min(s.messages.length - 1, base + i)].createdAt + 1;
  s.markers = [
    { id: "cmp_showcase", kind: "compaction", position: base + 1, ts: ts(0), reason: "auto", shortSummary: "前 20 轮", summary: "讨论了分片。", tokensBefore: 90_000, tokensAfter: 9_000 },
    { id: "meta_showcase", kind: "meta", position: base + 2, ts: ts(1), metaKind: "model", value: "rivivu-pro", source: "session-ui", thinkingLevel: "high" },
    { id: "mode_showcase", kind: "meta", position: base + 2, ts: ts(1), metaKind: "mode", value: "plan" },
    {
      id: "ntc_showcase",
      kind: "notice",
      position: base + 3,
      ts: ts(2),
      customType: "info",
      content: "后台任务已结束",
      details: { jobs: [{ id: "job_1", name: "npm test", durationMs: 185_000 }, { id: "job_2", name: "build", durationMs: 42_000 }] },
    },
    { id: "irc_showcase", kind: "notice", position: base + 3, ts: ts(2), customType: "message", content: '<irc from="reviewer">看过了，没问题。\n[hub] reply with the hub tool</irc>' },
    { id: "ttsr_showcase", kind: "ttsr", position: base + 4, ts: ts(3), rules: ["no-secrets", "short-answers"] },
    { id: "br_showcase", kind: "branch", position: base + 5, ts: ts(4), summary: "另一条分支的摘要。", fromId: "x", fromMessageId: "msg_showcase_e1" },
    { id: "fb_showcase", kind: "fallback", position: base + 5, ts: ts(4), label: "quantum", data: { spin: 1 } },
  ];
  s.todos = [{ content: "读代码", status: "completed" }, { content: "写测试", status: "in_progress" }];
  s.updatedAt = at;
  s.serial = s.messages.length + 100;
  s.lastTerminal = { reason: "completed", at };
  return { session: s, assets };
}
