import { HttpError } from "../service.js";
import { type Json, isObject } from "./engineAgentKit.js";

// Turns of the stand-in engine are data. A prompt runs a script, a list of steps, against its
// session; every event goes on "/agent/events" and on "/agent/sessions/<id>/events" (each with its
// own `seq`; `sessionId`, `workspace`, `ts` and `data` on every event) and, in the "view"
// projection, the view frames ("session.view", "session.view.delta") go beside the message events.
//
// Watch a whole turn under `make run` (the engine listens on 5231 unless that port was taken; with
// local auth enforced add -H "X-Vask-Local-Token: $(cat <token file>)" to both requests):
//   curl -sN localhost:5231/agent/events & sleep 1; curl -s localhost:5231/agent/sessions/ses_long/prompt -H 'content-type: application/json' -d '{"text":"hello"}'; sleep 10; kill $!
// A prompt naming a keyword (below) plays that script instead; a held turn goes on once answered
// (the request ids are in its "permission.requested" and "question.requested" events).
//
// Every turn: "session.status" busy {turnStartedAt}; the user message ("message.start" and
// "message.end", carrying the prompt's clientRequestId); the script's steps; the last assistant
// message's "message.end" {usage, finishReason}; "stats.updated"; "session.status" idle {reason,
// lastTerminal, error?}; "queue.snapshot" and "session.updated". A prompt sent with queue "steer"
// joins the running turn at its next step; "followUp" prompts run as one turn after a completed one.
//
// Steps ("{prompt}", "{answer}" and "{decision}" in texts stand for the prompt and the last answers):
//   {do:"title", title?}          "session.title" generating, then final; only while the title is the default
//   {do:"activity", intent}       "session.activity"
//   {do:"thinking", text}         a thinking part, streamed as "message.delta"
//   {do:"text", text}             a text part, streamed likewise; after a tool call a new assistant message begins
//   {do:"tool", tool, title?, args?, partial?: [texts], result?, error?, fileChanges?, todoSnapshot?, images?}
//                                 "tool.start", one "tool.update" per partial, "tool.end" (status "error" with an
//                                 error); bash results are {output, exitCode}; edits carry tond.fileChanges; a
//                                 todoSnapshot also sends "todo.updated"
//   {do:"permission", tool, title, args?, result?}   a tool waiting for POST /agent/permissions/<id>; "deny" fails it
//   {do:"question", title, body?, kind?, options?}   an "ask" tool waiting for POST /agent/questions/<id>; null dismisses
//                                 with multi, each answer toggles one option and the same ask asks again, titled
//                                 "(n selected) " and the title, until the done option ("✔ Done selecting");
//                                 the tool's result then names the selectedOptions
//   {do:"task", title?, subagents: [{task, role?, steps, outcome?: "completed" | "failed"}]}
//                                 a "task" tool whose subagents take turns at their steps (thinking, text, tool):
//                                 "subagent.start", "subagent.message" (phases start, delta, end), "subagent.progress",
//                                 "subagent.end"; their messages are paged at /subagents/<id>/messages
//   {do:"hold", label?}           waits for the control route's release (or an abort)
//   {do:"retry", attempt?, delayMs?, error?}   "retry.start", a wait of delayMs (none at pace 0), "retry.end";
//                                 POST abort-retry cuts the wait and ends the turn with an error
//   {do:"error", message?, tondErrorType?, retryable?}   "session.error"; the turn goes on to its outcome
//   {do:"todos", todos}           "todo.updated"
//   {do:"stats"}                  "stats.updated"
// Outcome: {reason: "completed" (default), "error" or "aborted", tondErrorType?, message?}.
//
// Keywords: a prompt naming one of these words plays that script (first in this order), any other
// prompt the default one (a markdown reply after reading a file): full, permission (权限), choices
// (多选, a multi-choice question), question (提问), subagents (子代理), credits (额度), error (出错), long (长文), hold (等待). A session
// labelled "headless" (a timer's) takes them from its own words only, after the instruction that
// leads its prompt and ends at the first empty line.
//
// Control route (tests; never reached by the interface):
//   GET  /__standin/engine-sessions          config, script names, and each session's turn: step, hold, queue
//   POST /__standin/engine-sessions/config   {paceMs?, projection?: "view" | "events", withholdTerminal?, reconcile?}
//   POST /__standin/engine-sessions          {do, ...} or {actions: [...]}:
//     {do:"script", session, script: name | [steps], outcome?}   what the session's next prompt plays
//     {do:"release", session}     ends a "hold" step, or sends an aborted turn's withheld terminal
//     {do:"create", messages?, id?, title?, workspace?}   a session of that many generated messages (benchmarks)
//     {do:"remove", session, messageId}   removes a message ("message.removed"; older cursors go stale)
//     {do:"stale", session}       a new history epoch: older cursors answer 409 "stale_cursor"
// withholdTerminal: an abort answers without `stop` and its turn ends without the idle status until
// released. reconcile false: GET …/reconcile answers 404. The stream actions of engineEvents.ts keep
// working: "drop" ends connections (a turn goes on), "restart" ends a running turn as interrupted
// (idle, reason "error", what was streamed kept) and loses the queued prompts ("queue.lost").

export type Step =
  | { do: "title"; title?: string }
  | { do: "activity"; intent: string }
  | { do: "thinking"; text: string }
  | { do: "text"; text: string }
  | ({ do: "tool" } & ToolStep)
  | { do: "permission"; tool: string; title: string; args?: Json; result?: unknown }
  | {
      do: "question";
      title: string;
      body?: string;
      kind?: "select" | "confirm" | "input";
      options?: string[];
      multi?: boolean;
      selected?: string[];
    }
  | { do: "task"; title?: string; subagents: SubagentScript[] }
  | { do: "hold"; label?: string }
  | { do: "retry"; attempt?: number; delayMs?: number; error?: string }
  | { do: "error"; message?: string; tondErrorType?: string; retryable?: boolean }
  | { do: "todos"; todos: Json[] }
  | { do: "stats" };

export interface ToolStep {
  tool: string;
  title?: string;
  args?: Json;
  partial?: string[];
  result?: unknown;
  error?: string;
  fileChanges?: Json[];
  todoSnapshot?: Json;
  images?: Json[];
}

export interface SubagentScript {
  task: string;
  role?: string;
  steps: Step[];
  outcome?: "completed" | "failed";
}

export interface Outcome {
  reason: "completed" | "error" | "aborted";
  tondErrorType?: string;
  message?: string;
}

export interface Script {
  name: string;
  steps: Step[];
  outcome: Outcome;
}

const STEP_KINDS = new Set([
  "title",
  "activity",
  "thinking",
  "text",
  "tool",
  "permission",
  "question",
  "task",
  "hold",
  "retry",
  "error",
  "todos",
  "stats",
]);

const DEFAULT_REPLY = `## 结论

收到：「{prompt}」。我读了 \`src/upload.ts\`，问题出在分片偏移量的计算上。

### 改动要点

1. 偏移量按已确认的字节数推进，而不是按发送的字节数
2. 失败的分片只重试一次
3. 每个分片完成后记录一条日志

\`\`\`ts
export function nextOffset(received: number, size: number): number {
  // the server's count is the truth: never run ahead of it
  return Math.min(received, size);
}
\`\`\`

| 文件 | 改动 | 行数 |
|---|---|---|
| src/upload.ts | 修正偏移 | +12 −3 |
| src/main.ts | 增加日志 | +2 |

详细位置见 /home/user/projects/demo/src/upload.ts:42，协议说明在 [上传协议](https://example.com/docs/upload)。`;

const READ_UPLOAD: Step = {
  do: "tool",
  tool: "read",
  title: "src/upload.ts",
  args: { path: "src/upload.ts", offset: 30, limit: 40 },
  result: {
    content: "export const CHUNK = 1 << 20;\n\nexport function nextOffset(sent: number): number {\n  return sent;\n}",
  },
};

const PERMISSION: Step = {
  do: "permission",
  tool: "bash",
  title: "npm test",
  args: { command: "npm test -- --grep upload" },
  result: { output: "✓ upload splits at 1 MiB\n✓ retries once\n\n2 passing", exitCode: 0 },
};

const QUESTION: Step = {
  do: "question",
  title: "用哪种语言重写这个脚本？",
  body: "三种都能在现有的构建里跑。",
  kind: "select",
  options: ["TypeScript", "Rust", "Go"],
};

const TODOS = [
  { content: "读懂上传流程", status: "completed" },
  { content: "修正分片偏移", status: "in_progress" },
  { content: "补充单元测试", status: "pending" },
];

const SUBAGENTS: Step = {
  do: "task",
  title: "并行调查",
  subagents: [
    {
      task: "找出所有调用 upload 的地方",
      role: "explorer",
      steps: [
        { do: "thinking", text: "先全局搜索 upload 的调用点。" },
        {
          do: "tool",
          tool: "grep",
          args: { pattern: "upload\\(", path: "src" },
          result: { output: "src/main.ts:12:  upload(file)\nsrc/sync.ts:40:  await upload(blob)" },
        },
        { do: "text", text: "找到 2 处调用：src/main.ts:12 和 src/sync.ts:40，都没有处理偏移量。" },
      ],
    },
    {
      task: "检查上传的测试覆盖",
      role: "reviewer",
      steps: [
        {
          do: "tool",
          tool: "read",
          args: { path: "test/upload.test.ts" },
          result: { content: "it('splits at 1 MiB', ...)" },
        },
        { do: "text", text: "测试只覆盖了整片上传，没有覆盖最后一片不满的情况。" },
      ],
    },
  ],
};

const EDIT: Step = {
  do: "tool",
  tool: "edit",
  title: "src/upload.ts",
  args: { path: "src/upload.ts", oldString: "  return sent;", newString: "  return Math.min(received, size);" },
  result: { ok: true },
  fileChanges: [
    { path: "src/upload.ts", added: 1, removed: 1, diff: "-  return sent;\n+  return Math.min(received, size);" },
  ],
};

function longReply(): string {
  const sections = Array.from({ length: 8 }, (_, i) => {
    const n = i + 1;
    return [
      `### ${n}. 第 ${n} 个模块`,
      "",
      `这一节说明第 ${n} 个模块的改动。原来的实现在每次重试时都会重新计算偏移量，导致最后一片可能被发送两次；现在偏移量只由服务器确认的字节数决定。`,
      "",
      "```python",
      `def step_${n}(received: int, size: int) -> int:`,
      `    return min(received + ${n} * 1024, size)`,
      "```",
      "",
      `- 影响范围：src/module_${n}.ts:${n * 10}`,
      `- 风险：低`,
    ].join("\n");
  });
  return `## 完整的改动说明\n\n${sections.join("\n\n")}\n\n以上改动都已经通过测试。`;
}

const SCRIPTS: Record<string, { steps: Step[]; outcome?: Outcome }> = {
  default: {
    steps: [
      { do: "title" },
      { do: "activity", intent: "阅读相关文件" },
      { do: "thinking", text: "用户问的是「{prompt}」。先读一下上传模块，再给出结论。" },
      READ_UPLOAD,
      { do: "text", text: DEFAULT_REPLY },
    ],
  },
  full: {
    steps: [
      { do: "title" },
      { do: "activity", intent: "调查上传问题" },
      { do: "thinking", text: "这个任务需要读代码、跑测试、问一个选择，再并行调查调用点。" },
      READ_UPLOAD,
      PERMISSION,
      QUESTION,
      SUBAGENTS,
      {
        do: "tool",
        tool: "todo",
        title: "待办",
        args: { op: "write" },
        result: { ok: true },
        todoSnapshot: { items: TODOS },
      },
      EDIT,
      { do: "text", text: "权限：{decision}；语言：{answer}。\n\n" + DEFAULT_REPLY },
    ],
  },
  permission: {
    steps: [
      { do: "thinking", text: "需要跑一下测试确认。" },
      PERMISSION,
      { do: "text", text: "测试命令的审批结果：{decision}。" },
    ],
  },
  question: {
    steps: [QUESTION, { do: "text", text: "好的，就用 **{answer}**。" }],
  },
  choices: {
    steps: [
      {
        do: "question",
        title: "这次要检查哪些目录？",
        kind: "select",
        options: ["src", "tests", "docs"],
        multi: true,
        selected: ["src"],
      },
      { do: "text", text: "好的，检查：{answer}。" },
    ],
  },
  subagents: {
    steps: [
      { do: "thinking", text: "两件事可以并行做。" },
      SUBAGENTS,
      { do: "text", text: "两个子代理都完成了：调用点有 2 处，测试缺最后一片的情况。" },
    ],
  },
  credits: {
    steps: [
      { do: "text", text: "开始处理……" },
      { do: "error", message: "额度不足", tondErrorType: "credits_required", retryable: false },
    ],
    outcome: { reason: "error", tondErrorType: "credits_required", message: "额度不足" },
  },
  error: {
    steps: [
      { do: "text", text: "我先调用模型分析一下……" },
      { do: "retry", attempt: 1, delayMs: 2000, error: "upstream answered 503" },
      { do: "error", message: "模型服务暂时不可用", tondErrorType: "provider_unavailable", retryable: true },
    ],
    outcome: { reason: "error", tondErrorType: "provider_unavailable", message: "模型服务暂时不可用" },
  },
  long: {
    steps: [
      { do: "title" },
      { do: "activity", intent: "通读上传模块" },
      { do: "thinking", text: "这是一个大改动。先读文件、搜索调用点、列出待办，然后逐个模块修改并跑测试。".repeat(3) },
      READ_UPLOAD,
      {
        do: "tool",
        tool: "grep",
        args: { pattern: "offset", path: "src" },
        result: { output: "src/upload.ts:31:  const offset = sent;\nsrc/sync.ts:44:  offset += chunk.length;" },
      },
      {
        do: "tool",
        tool: "todo",
        title: "待办",
        args: { op: "write" },
        result: { ok: true },
        todoSnapshot: { items: TODOS },
      },
      {
        do: "tool",
        tool: "bash",
        title: "npm test",
        args: { command: "npm test" },
        partial: ["running 12 tests…", "running 12 tests…\n✓ 11 passed"],
        result: { output: "✓ 11 passed\n✗ 1 failed: upload resumes", exitCode: 1 },
      },
      EDIT,
      { do: "todos", todos: TODOS.map((t) => ({ ...t, status: "completed" })) },
      { do: "text", text: longReply() },
      {
        do: "tool",
        tool: "web_search",
        args: { query: "resumable upload offset" },
        result: [
          {
            title: "Resumable uploads",
            url: "https://example.com/resumable",
            snippet: "Offsets come from the server.",
          },
        ],
      },
      { do: "tool", tool: "bash", args: { command: "npm run lint" }, error: "lint: command not found" },
      { do: "text", text: "改动完成；lint 命令不存在，跳过了。" },
    ],
  },
  hold: {
    steps: [
      { do: "text", text: "开始之前先等一下……" },
      { do: "hold", label: "manual" },
      { do: "text", text: "继续：{prompt}" },
    ],
  },
};

const KEYWORDS: Array<[string, RegExp]> = [
  ["full", /\bfull\b/i],
  ["permission", /\bpermission\b|权限/i],
  ["choices", /\bchoices\b|多选/i],
  ["question", /\bquestion\b|提问/i],
  ["subagents", /\bsubagents?\b|子代理/i],
  ["credits", /\bcredits\b|额度/i],
  ["error", /\berror\b|出错/i],
  ["long", /\blong\b|长文/i],
  ["hold", /\bhold\b|等待/i],
];

export const SCRIPT_NAMES = Object.keys(SCRIPTS);

export function namedScript(name: string, outcome?: Outcome): Script {
  const script = SCRIPTS[name];
  if (!script) throw new HttpError(400, `no script named ${JSON.stringify(name)}`, "invalid_script");
  return { name, steps: structuredClone(script.steps), outcome: outcome ?? script.outcome ?? { reason: "completed" } };
}

/** The script a prompt plays when nothing else was set for its session. */
export function scriptFor(prompt: string): Script {
  return namedScript(KEYWORDS.find(([, pattern]) => pattern.test(prompt))?.[0] ?? "default");
}

/** A script given to the control route: a name or a list of steps, and an optional outcome. */
export function parseScript(script: unknown, outcome: unknown): Script {
  const end = parseOutcome(outcome);
  if (typeof script === "string") return namedScript(script, end);
  if (!Array.isArray(script)) throw new HttpError(400, "script must be a name or a list of steps", "invalid_script");
  const steps = structuredClone(script) as unknown[];
  checkSteps(steps);
  return { name: "custom", steps: steps as Step[], outcome: end ?? { reason: "completed" } };
}

function checkSteps(steps: unknown[]): void {
  for (const step of steps) {
    if (!isObject(step) || typeof step.do !== "string" || !STEP_KINDS.has(step.do))
      throw new HttpError(400, `unknown step ${JSON.stringify(step)}`, "invalid_script");
    if (step.do === "task") {
      const subagents = step.subagents;
      if (
        !Array.isArray(subagents) ||
        !subagents.every((a) => isObject(a) && typeof a.task === "string" && Array.isArray(a.steps))
      )
        throw new HttpError(400, "a task needs subagents with a task and steps", "invalid_script");
      for (const a of subagents as Array<{ steps: unknown[] }>) checkSteps(a.steps);
    }
  }
}

function parseOutcome(value: unknown): Outcome | undefined {
  if (value === undefined) return undefined;
  if (!isObject(value) || !["completed", "error", "aborted"].includes(value.reason as string))
    throw new HttpError(400, 'outcome.reason must be "completed", "error" or "aborted"', "invalid_script");
  return value as unknown as Outcome;
}

/** Deterministic slices of 4 to 16 characters (whole code points), as a model streams them. */
export function slices(text: string): string[] {
  const chars = Array.from(text);
  const out: string[] = [];
  for (let i = 0, n = 0; i < chars.length; n++) {
    const size = 4 + ((n * 7) % 13);
    out.push(chars.slice(i, i + size).join(""));
    i += size;
  }
  return out;
}
