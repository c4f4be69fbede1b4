import type { Json } from "./engineAgentKit.js";
import {
  DEFAULT_TITLE,
  type HistoryMessage,
  type Part,
  type StoredSession,
  type SubagentRecord,
  type ToolRecord,
  estimateTokens,
  messageText,
  nextId,
  publicMessage,
  subagentRecord,
} from "./engineHistory.js";
import { type Step, type SubagentScript, type ToolStep, slices } from "./engineScripts.js";
import type { EngineSessions } from "./engineState.js";

// What each step of a script does to the session's history and what it sends. The runner
// (engineTurns.ts) owns the turn's course: its start and end, holds, aborts and the queue.

export type HoldKind = "permission" | "question" | "hold" | "retry";
export type StopWhy = "aborted" | "interrupted" | "gone" | "failed";

/** Thrown out of a step when its turn stops; `outcome` for a turn that fails on its own. */
export class Stop extends Error {
  constructor(
    readonly why: StopWhy,
    readonly outcome?: { reason: "error"; tondErrorType?: string; message?: string },
  ) {
    super(why);
  }
}

export interface SubagentRun {
  record: SubagentRecord;
  script: SubagentScript;
  next: number;
  message: HistoryMessage | null;
}

export interface TurnState {
  readonly script: { name: string; steps: Step[] };
  stopped: Stop | null;
  hold: { kind: HoldKind; requestId?: string; label?: string } | null;
  /** The assistant message being written. */
  message: HistoryMessage | null;
  readonly tools: Set<string>;
  readonly subagents: Map<string, SubagentRun>;
  readonly abortedSubagents: Set<string>;
  readonly requests: Set<string>;
  readonly vars: Record<"prompt" | "answer" | "decision", string>;
  /** A "session.error" went out: a failing end does not send a second one. */
  errorSent: boolean;
}

export interface TurnContext {
  readonly s: StoredSession;
  readonly turn: TurnState;
  readonly state: EngineSessions;
  /** Waits the pace between events; throws the turn's Stop once it stopped. */
  pace(): Promise<void>;
  /** Holds the turn until an answer, a release or, with `afterMs`, that time; throws on a stop. */
  wait(hold: { kind: HoldKind; requestId?: string; label?: string }, afterMs?: number): Promise<unknown>;
  /** Opens a permission or question that the answer routes can reach. */
  request(kind: "permission" | "question", request: Json): void;
  /** Closes it with its resolution ({decision} or {answer}); without one, as refused or dismissed. */
  resolveRequest(requestId: string, resolution?: Json): void;
}

const fill = (ctx: TurnContext, text: string) =>
  text.replace(/\{(prompt|answer|decision)\}/g, (_, key: keyof TurnState["vars"]) => ctx.turn.vars[key]);

function begin(ctx: TurnContext): HistoryMessage {
  const { s, turn, state } = ctx;
  const m: HistoryMessage = {
    id: nextId(s, "msg"),
    role: "assistant",
    createdAt: Date.now(),
    parts: [],
    contentVersion: 1,
    streaming: true,
  };
  s.messages.push(m);
  turn.message = m;
  state.emit(s, "message.start", { messageId: m.id, message: publicMessage(m) });
  state.change(s, [m]);
  return m;
}

/** The message being written; text after a tool call goes into a new one, as a model's next reply. */
function assistant(ctx: TurnContext, forText: boolean): HistoryMessage {
  const m = ctx.turn.message;
  if (!m) return begin(ctx);
  if (forText && m.parts.at(-1)?.kind === "tool") {
    endMessage(ctx, "toolUse");
    return begin(ctx);
  }
  return m;
}

export function endMessage(ctx: TurnContext, finishReason: string): void {
  const { s, turn, state } = ctx;
  const m = turn.message;
  if (!m) return;
  turn.message = null;
  const now = Date.now();
  for (const part of m.parts) if (part.kind === "thinking" && part.endedAt === undefined) part.endedAt = now;
  const written = m.parts.filter((p) => p.kind === "text" || p.kind === "thinking").map((p) => p.text ?? "");
  const usage = {
    inputTokens: 800 + estimateTokens(turn.vars.prompt) + Math.min(s.stats.contextUsed, 60_000),
    outputTokens: estimateTokens(written.join("")),
  };
  m.usage = usage;
  m.finishReason = finishReason;
  delete m.streaming;
  m.contentVersion += 1;
  s.stats.inputTokens += usage.inputTokens;
  s.stats.outputTokens += usage.outputTokens;
  s.stats.cost = Math.round((s.stats.inputTokens * 3 + s.stats.outputTokens * 15) / 1000) / 1000;
  s.stats.contextUsed = Math.min(
    s.stats.contextLimit,
    s.stats.contextUsed + usage.outputTokens + estimateTokens(turn.vars.prompt),
  );
  state.emit(s, "message.end", { messageId: m.id, message: publicMessage(m), usage, finishReason });
  state.change(s, [m]);
  state.emit(s, "stats.updated", { ...s.stats });
}

async function stream(ctx: TurnContext, kind: "text" | "thinking", text: string): Promise<void> {
  const m = assistant(ctx, true);
  const part: Part = { id: `p_${m.parts.length}`, kind, text: "", startedAt: Date.now() };
  m.parts.push(part);
  for (const slice of slices(fill(ctx, text))) {
    ctx.state.delta(ctx.s, m, part, slice);
    await ctx.pace();
  }
  if (kind === "thinking") {
    part.endedAt = Date.now();
    m.contentVersion += 1;
    ctx.state.change(ctx.s, [m]);
  }
}

function toolFields(t: ToolRecord): Json {
  const { toolCallId, tool, title, args, startedAt, messageId } = t;
  return { toolCallId, tool, title, args, startedAt, messageId };
}

function startTool(ctx: TurnContext, tool: string, title: string | undefined, args: Json = {}): ToolRecord {
  const { s, turn, state } = ctx;
  const m = assistant(ctx, false);
  const toolCallId = nextId(s, "call");
  const record: ToolRecord = {
    toolCallId,
    tool,
    title: title ?? tool,
    args,
    startedAt: Date.now(),
    messageId: m.id,
    status: "running",
  };
  s.tools[toolCallId] = record;
  turn.tools.add(toolCallId);
  m.parts.push({ id: `pt_${toolCallId}`, kind: "tool", toolCallId });
  m.contentVersion += 1;
  state.emit(s, "tool.start", toolFields(record));
  state.change(s, [m]);
  return record;
}

export function endTool(ctx: TurnContext, t: ToolRecord, end: Partial<ToolStep>): void {
  const { s, state } = ctx;
  t.status = end.error ? "error" : "success";
  if (end.error) t.error = end.error;
  else t.result = end.result ?? { ok: true };
  t.durationMs = Date.now() - t.startedAt;
  if (end.todoSnapshot) t.todoSnapshot = end.todoSnapshot;
  if (end.images) t.images = end.images;
  if (end.fileChanges) t.tond = { fileChanges: end.fileChanges };
  const { toolCallId, tool, status, result, error, durationMs, todoSnapshot, images, tond, messageId } = t;
  state.emit(s, "tool.end", {
    toolCallId,
    tool,
    status,
    result,
    error,
    durationMs,
    todoSnapshot,
    images,
    tond,
    messageId,
  });
  const items = (end.todoSnapshot as { items?: unknown } | undefined)?.items;
  if (Array.isArray(items)) {
    s.todos = items as Json[];
    state.emit(s, "todo.updated", { todos: s.todos });
  }
}

async function tool(ctx: TurnContext, step: ToolStep): Promise<void> {
  const t = startTool(ctx, step.tool, step.title, step.args);
  await ctx.pace();
  for (const partial of step.partial ?? []) {
    t.result = partial;
    ctx.state.emit(ctx.s, "tool.update", { toolCallId: t.toolCallId, partial });
    await ctx.pace();
  }
  endTool(ctx, t, step);
  await ctx.pace();
}

async function permission(ctx: TurnContext, step: Extract<Step, { do: "permission" }>): Promise<void> {
  const { s, turn } = ctx;
  const t = startTool(ctx, step.tool, step.title, step.args);
  const requestId = nextId(s, "perm");
  ctx.request("permission", {
    requestId,
    sessionId: s.id,
    workspace: s.workspace,
    tool: step.tool,
    toolCallId: t.toolCallId,
    title: step.title,
    args: step.args ?? {},
    options: ["allow", "always", "deny"],
    createdAt: Date.now(),
  });
  const decision = String(await ctx.wait({ kind: "permission", requestId }));
  ctx.resolveRequest(requestId, { decision });
  turn.vars.decision = decision;
  endTool(ctx, t, decision === "deny" ? { error: "用户拒绝了执行" } : { result: step.result });
  await ctx.pace();
}

const DONE_SELECTING = "✔ Done selecting";

// A multi-choice ask: every answer toggles one option and the same ask asks again with the count so
// far, until the done option ends it with the selection.
async function multiQuestion(ctx: TurnContext, step: Extract<Step, { do: "question" }>): Promise<void> {
  const { s, turn } = ctx;
  const options = step.options ?? [];
  const selected = new Set(step.selected ?? []);
  const t = startTool(ctx, "ask", step.title, { question: step.title, options, multi: true });
  let askIdentity: Json | undefined;
  for (;;) {
    const requestId = nextId(s, "ques");
    askIdentity ??= { toolCallId: t.toolCallId, questionId: requestId };
    ctx.request("question", {
      requestId,
      sessionId: s.id,
      workspace: s.workspace,
      kind: "select",
      multi: true,
      toolCallId: t.toolCallId,
      title: askIdentity.questionId === requestId ? step.title : `(${selected.size} selected) ${step.title}`,
      body: step.body ?? "",
      options: [...options, DONE_SELECTING].map((label) => ({ label })),
      selectedOptions: options.filter((o) => selected.has(o)),
      askIdentity,
      createdAt: Date.now(),
    });
    const answer = await ctx.wait({ kind: "question", requestId });
    ctx.resolveRequest(requestId, { answer });
    if (answer === null || answer === undefined) {
      turn.vars.answer = "（未回答）";
      endTool(ctx, t, { error: "用户取消了提问" });
      break;
    }
    if (answer === DONE_SELECTING) {
      const selectedOptions = options.filter((o) => selected.has(o));
      turn.vars.answer = selectedOptions.join("、") || "（未选择）";
      endTool(ctx, t, { result: { details: { selectedOptions } } });
      break;
    }
    const label = String(answer);
    if (options.includes(label)) {
      if (selected.has(label)) selected.delete(label);
      else selected.add(label);
    }
    await ctx.pace();
  }
  await ctx.pace();
}

async function question(ctx: TurnContext, step: Extract<Step, { do: "question" }>): Promise<void> {
  if (step.multi) return multiQuestion(ctx, step);
  const { s, turn } = ctx;
  const options = step.options ?? [];
  const t = startTool(ctx, "ask", step.title, { question: step.title, options });
  const requestId = nextId(s, "ques");
  ctx.request("question", {
    requestId,
    sessionId: s.id,
    workspace: s.workspace,
    kind: step.kind ?? (options.length ? "select" : "input"),
    toolCallId: t.toolCallId,
    title: step.title,
    body: step.body ?? "",
    options: options.map((label) => ({ label })),
    askIdentity: { toolCallId: t.toolCallId, questionId: requestId },
    createdAt: Date.now(),
  });
  const answer = await ctx.wait({ kind: "question", requestId });
  ctx.resolveRequest(requestId, { answer });
  turn.vars.answer = answer === null || answer === undefined ? "（未回答）" : String(answer);
  endTool(ctx, t, answer === null ? { error: "用户取消了提问" } : { result: { answer } });
  await ctx.pace();
}

function subagentMessage(ctx: TurnContext, run: SubagentRun, phase: "start" | "end", m: HistoryMessage): void {
  ctx.state.emit(ctx.s, "subagent.message", {
    subagentId: run.record.subagentId,
    phase,
    messageId: m.id,
    message: publicMessage(m),
  });
}

function progress(ctx: TurnContext, run: SubagentRun): void {
  const { subagentId, toolCount, currentTool, tokens, lastText, recentTools } = run.record;
  ctx.state.emit(ctx.s, "subagent.progress", { subagentId, toolCount, currentTool, tokens, lastText, recentTools });
}

function startSubagent(ctx: TurnContext, parent: ToolRecord, script: SubagentScript): SubagentRun {
  const { s, turn, state } = ctx;
  const now = Date.now();
  const subagentId = nextId(s, "sub");
  const task: HistoryMessage = {
    id: nextId(s, "msg"),
    role: "user",
    createdAt: now,
    parts: [{ id: "p_0", kind: "text", text: script.task }],
    contentVersion: 1,
  };
  const record: SubagentRecord = {
    subagentId,
    parentToolCallId: parent.toolCallId,
    status: "running",
    task: script.task,
    role: script.role ?? "explorer",
    model: "rivivu-lite",
    lastText: "",
    recentTools: [],
    toolCount: 0,
    tokens: 0,
    contextTokens: 0,
    currentTool: null,
    cost: 0,
    durationMs: 0,
    summary: "",
    startedAt: now,
    messages: [task],
  };
  s.subagents[subagentId] = record;
  const run: SubagentRun = { record, script, next: 0, message: null };
  turn.subagents.set(subagentId, run);
  state.emit(s, "subagent.start", subagentRecord(record));
  subagentMessage(ctx, run, "start", task);
  subagentMessage(ctx, run, "end", task);
  return run;
}

async function subagentStep(ctx: TurnContext, run: SubagentRun, step: Step): Promise<void> {
  const { s, state } = ctx;
  const a = run.record;
  if (step.do === "text" || step.do === "thinking") {
    if (!run.message) {
      run.message = {
        id: nextId(s, "msg"),
        role: "assistant",
        createdAt: Date.now(),
        parts: [],
        contentVersion: 1,
        streaming: true,
      };
      a.messages.push(run.message);
      subagentMessage(ctx, run, "start", run.message);
    }
    const m = run.message;
    const part: Part = { id: `p_${m.parts.length}`, kind: step.do, text: "", startedAt: Date.now() };
    m.parts.push(part);
    for (const delta of slices(fill(ctx, step.text))) {
      part.text += delta;
      m.contentVersion += 1;
      a.tokens += estimateTokens(delta);
      state.emit(s, "subagent.message", {
        subagentId: a.subagentId,
        phase: "delta",
        messageId: m.id,
        partId: part.id,
        partType: part.kind,
        delta,
      });
      await ctx.pace();
    }
    if (step.do === "text") a.lastText = part.text ?? "";
    else part.endedAt = Date.now();
    return;
  }
  if (step.do === "tool") {
    a.toolCount += 1;
    a.currentTool = step.tool;
    a.recentTools = [...a.recentTools, step.tool].slice(-5);
    progress(ctx, run);
    await ctx.pace();
    a.currentTool = null;
    progress(ctx, run);
    await ctx.pace();
  }
}

export function endSubagent(ctx: TurnContext, run: SubagentRun, status: "done" | "error" | "aborted"): void {
  const a = run.record;
  if (run.message) {
    delete run.message.streaming;
    run.message.finishReason = status === "aborted" ? "aborted" : "stop";
    subagentMessage(ctx, run, "end", run.message);
    run.message = null;
  }
  a.status = status;
  a.durationMs = Date.now() - a.startedAt;
  a.summary = a.lastText.slice(0, 200);
  a.cost = Math.round(a.tokens * 15) / 1_000_000;
  const reported = status === "done" ? "completed" : status === "error" ? "failed" : "aborted";
  const { subagentId, summary, durationMs, tokens, cost, toolCount } = a;
  ctx.state.emit(ctx.s, "subagent.end", { subagentId, status: reported, summary, durationMs, tokens, cost, toolCount });
}

async function task(ctx: TurnContext, step: Extract<Step, { do: "task" }>): Promise<void> {
  const title = step.title ?? "并行子任务";
  const t = startTool(ctx, "task", title, { description: title, tasks: step.subagents.map((a) => a.task) });
  await ctx.pace();
  const runs = step.subagents.map((script) => startSubagent(ctx, t, script));
  await ctx.pace();
  // The subagents take turns, one step each, as parallel workers would interleave.
  while (runs.some((r) => r.record.status === "running")) {
    for (const run of runs) {
      if (run.record.status !== "running") continue;
      if (ctx.turn.abortedSubagents.has(run.record.subagentId)) endSubagent(ctx, run, "aborted");
      else if (run.next < run.script.steps.length) await subagentStep(ctx, run, run.script.steps[run.next++]);
      else endSubagent(ctx, run, run.script.outcome === "failed" ? "error" : "done");
    }
  }
  const result = {
    subagents: runs.map((r) => ({
      subagentId: r.record.subagentId,
      status: r.record.status,
      summary: r.record.summary,
    })),
  };
  endTool(ctx, t, { result });
  await ctx.pace();
}

async function title(ctx: TurnContext, step: Extract<Step, { do: "title" }>): Promise<void> {
  const { s, state } = ctx;
  if (s.title && s.title !== DEFAULT_TITLE) return;
  state.emit(s, "session.title", { title: "", status: "generating" });
  await ctx.pace();
  const first = s.messages.find((m) => m.role === "user");
  s.title =
    step.title ??
    (Array.from(first ? messageText(first) : ctx.turn.vars.prompt)
      .slice(0, 24)
      .join("")
      .trim() ||
      DEFAULT_TITLE);
  state.emit(s, "session.title", { title: s.title, status: "final" });
  state.listed(s, "session.updated");
  await ctx.pace();
}

async function retry(ctx: TurnContext, step: Extract<Step, { do: "retry" }>): Promise<void> {
  const { s, state } = ctx;
  const attempt = step.attempt ?? 1;
  const delayMs = step.delayMs ?? 2000;
  const error = step.error ?? "upstream error";
  state.emit(s, "retry.start", { attempt, delayMs, error });
  const how = await ctx.wait({ kind: "retry" }, state.config.paceMs > 0 ? delayMs : 0);
  state.emit(s, "retry.end", { attempt });
  if (how === "cut")
    throw new Stop("failed", { reason: "error", tondErrorType: "provider_unavailable", message: error });
  await ctx.pace();
}

export async function playStep(ctx: TurnContext, step: Step): Promise<void> {
  const { s, state, turn } = ctx;
  switch (step.do) {
    case "title":
      return title(ctx, step);
    case "activity":
      state.emit(s, "session.activity", { intent: step.intent });
      return ctx.pace();
    case "thinking":
    case "text":
      return stream(ctx, step.do, step.text);
    case "tool":
      return tool(ctx, step);
    case "permission":
      return permission(ctx, step);
    case "question":
      return question(ctx, step);
    case "task":
      return task(ctx, step);
    case "hold":
      await ctx.wait({ kind: "hold", label: step.label });
      return;
    case "retry":
      return retry(ctx, step);
    case "error":
      turn.errorSent = true;
      state.emit(s, "session.error", {
        code: step.tondErrorType ?? "provider_error",
        message: step.message ?? "模型请求失败",
        tondErrorType: step.tondErrorType,
        retryable: step.retryable ?? true,
        messageId: turn.message?.id,
      });
      return ctx.pace();
    case "todos":
      s.todos = step.todos;
      state.emit(s, "todo.updated", { todos: s.todos });
      return ctx.pace();
    case "stats":
      state.emit(s, "stats.updated", { ...s.stats });
      return ctx.pace();
  }
}

/** Ends whatever the stopped or finished turn left open: requests, subagents, tools, its message. */
export function closeOpen(ctx: TurnContext, finishReason: string): void {
  const { s, turn } = ctx;
  for (const requestId of [...turn.requests]) ctx.resolveRequest(requestId);
  for (const run of turn.subagents.values()) if (run.record.status === "running") endSubagent(ctx, run, "aborted");
  for (const id of turn.tools) {
    const t = s.tools[id];
    if (t?.status === "running")
      endTool(ctx, t, { error: finishReason === "aborted" ? "已中止" : "会话终止时工具未到终态" });
  }
  endMessage(ctx, finishReason);
}
