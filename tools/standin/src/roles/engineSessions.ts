import { HttpError, type Request } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, objectBody, ok } from "./engineAgentKit.js";
import {
  DEFAULT_TITLE,
  type Receipt,
  type StoredSession,
  THINKING_LEVELS,
  encodeCursor,
  estimateTokens,
  messageText,
  newSession,
  nextId,
  pageContent,
  pageRange,
  publicMessage,
  queueCounts,
  queueItems,
  subagentRecord,
  summary,
} from "./engineHistory.js";
import type { EngineSessions } from "./engineState.js";
import type { TurnRunner } from "./engineTurns.js";
import { snapshotFrame } from "./engineView.js";
import { type EngineWorkspaceSwitches, takePartialSuccess } from "./engineWorkspaceFaults.js";

// The engine's session routes: the list and records, history pages, prompts and their queue,
// stops, pending permissions and questions, todos, and the commands that reshape a session.

const LIST_LIMIT = 50;

const newSessionId = () => `ses_${hex(8)}`;

function workspaceOf(req: Request): string | undefined {
  const header = req.headers["x-tond-workspace"];
  return typeof header === "string" && header ? decodeURIComponent(header) : undefined;
}

function promptText(body: Json): string {
  if (typeof body.text === "string") return body.text;
  const parts = Array.isArray(body.parts) ? body.parts : [];
  const part = parts.find((p) => isObject(p) && typeof p.text === "string") as { text: string } | undefined;
  return part?.text ?? "";
}

export function registerEngineSessions(
  route: AgentRoute,
  state: EngineSessions,
  runner: TurnRunner,
  currentWorkspace: () => string,
  switches?: EngineWorkspaceSwitches,
) {
  const session = (id: string) => state.get(id);
  // The change is made; only the answer says it was not complete, as the engine may.
  const partly = () => {
    if (switches && takePartialSuccess(switches))
      throw new HttpError(409, "the configuration was applied in part", "configuration.partial_success");
  };
  const idle = (s: StoredSession) => {
    if (runner.busy(s.id)) throw new HttpError(409, "a turn is running", "session_busy");
  };
  const updated = (s: StoredSession) => {
    s.updatedAt = Date.now();
    state.listed(s, "session.updated");
    state.save(s);
  };

  route("GET", "/agent/sessions", (req) => {
    // limit=0 asks for the whole list (the sidebar groups all of it); no limit means one page.
    const asked = req.query.get("limit");
    const limit = asked === "0" ? Infinity : Math.max(1, Math.min(200, Number(asked) || LIST_LIMIT));
    const query = (req.query.get("query") ?? "").toLowerCase();
    const workspace = req.query.get("workspace");
    const all = [...state.sessions.values()]
      .filter(
        (s) =>
          !s.archived &&
          (!workspace || workspace === "all" || s.workspace === workspace) &&
          (!query || s.title.toLowerCase().includes(query)),
      )
      .sort((a, b) => b.updatedAt - a.updatedAt);
    const start = Math.max(0, Number(req.query.get("cursor")) || 0);
    const next = start + limit < all.length ? { nextCursor: String(start + limit) } : {};
    return ok({ sessions: all.slice(start, start + limit).map(summary), ...next });
  });

  route("POST", "/agent/sessions", (req) => {
    const body = isObject(req.body) ? req.body : {};
    const s = newSession(newSessionId(), workspaceOf(req) ?? currentWorkspace(), Date.now(), {
      title: typeof body.title === "string" && body.title ? body.title : DEFAULT_TITLE,
      ...(isObject(body.model) ? { model: body.model as StoredSession["model"] } : {}),
    });
    state.add(s);
    return ok({ ...summary(s), clientRequestId: body.clientRequestId });
  });

  route("GET", "/agent/sessions/:id", (_req, { id }) => ok(summary(session(id))));
  route("PATCH", "/agent/sessions/:id", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    if (typeof body.title === "string") s.title = body.title;
    if (body.labels !== undefined) {
      if (!Array.isArray(body.labels) || !body.labels.every((l) => typeof l === "string"))
        throw new HttpError(400, "labels must be a list of texts", "invalid_body");
      s.labels = body.labels;
    }
    if (typeof body.archived === "boolean") s.archived = body.archived;
    updated(s);
    return ok(summary(s));
  });
  route("DELETE", "/agent/sessions/:id", (_req, { id }) => {
    const s = session(id);
    runner.discard(id);
    state.remove(s);
    return { status: 204, text: "" };
  });
  route("POST", "/agent/sessions/:id/share", (_req, { id }) =>
    ok({ url: `https://share.example.invalid/s/${session(id).id}` }),
  );
  route("GET", "/agent/sessions/:id/export", (_req, { id }) => {
    const s = session(id);
    const escape = (t: string) => t.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
    const body = s.messages.map((m) => `<p class="${m.role}">${escape(messageText(m))}</p>`).join("\n");
    return {
      status: 200,
      text: `<!doctype html><html><head><meta charset="utf-8"><title>${escape(s.title)}</title></head><body>\n${body}\n</body></html>`,
      headers: { "content-type": "text/html; charset=utf-8" },
    };
  });

  // Compaction keeps the transcript and adds its marker; the view starts a new epoch.
  route("POST", "/agent/sessions/:id/compact", (req, { id }) => {
    const s = session(id);
    idle(s);
    const instructions =
      isObject(req.body) && typeof req.body.instructions === "string" ? req.body.instructions.trim() : "";
    state.emit(s, "compaction.start", { reason: "manual" });
    const tokensBefore = Math.max(s.stats.contextUsed, estimateTokens(s.messages.map(messageText).join("")));
    const tokensAfter = Math.round(tokensBefore * 0.15);
    const shortSummary = `前 ${s.messages.length} 条消息的摘要`;
    const summaryText = instructions ? `按要求（${instructions}）保留了要点。` : "保留了目标、已做的改动和待办。";
    s.markers.push({
      id: nextId(s, "cmp"),
      kind: "compaction",
      position: s.messages.length,
      ts: Date.now(),
      reason: "manual",
      shortSummary,
      summary: summaryText,
      tokensBefore,
      tokensAfter,
    });
    s.stats.contextUsed = tokensAfter;
    state.emit(s, "compaction.end", {
      reason: "manual",
      tond: { ok: true, shortSummary, summary: summaryText, tokensBefore, tokensAfter },
    });
    state.emit(s, "stats.updated", { ...s.stats });
    state.newEpoch(s, true);
    updated(s);
    return ok({ compacted: true, message: "上下文已压缩", tokensBefore, tokensAfter });
  });

  // Branching continues the same session from before the chosen message: what came from it on
  // leaves the view (a new epoch) and its text is offered back for the draft.
  route("POST", "/agent/sessions/:id/branch", (req, { id }) => {
    const s = session(id);
    idle(s);
    const at = s.messages.findIndex((m) => m.id === objectBody(req).messageId);
    if (at < 0) throw new HttpError(404, "message not found", "message.not_found");
    const from = s.messages[at];
    for (const m of s.messages.splice(at)) state.emit(s, "message.removed", { messageId: m.id });
    s.markers = s.markers.filter((m) => m.position <= at);
    state.newEpoch(s, true);
    updated(s);
    return ok({ tond: { prefillText: from.role === "user" ? messageText(from) : "" } });
  });

  // Rollback drops the messages after the one named; the view starts a new epoch.
  route("POST", "/agent/sessions/:id/snapshots/restore", (req, { id }) => {
    const s = session(id);
    idle(s);
    const at = s.messages.findIndex((m) => m.id === objectBody(req).messageId);
    if (at < 0) throw new HttpError(404, "message not found", "message.not_found");
    for (const m of s.messages.splice(at + 1)) state.emit(s, "message.removed", { messageId: m.id });
    s.markers = s.markers.filter((m) => m.position <= at + 1);
    state.newEpoch(s, true);
    updated(s);
    return ok({ ok: true });
  });
  route("GET", "/agent/sessions/:id/branch-messages", (_req, { id }) =>
    ok({
      messages: session(id)
        .messages.filter((m) => m.role === "user")
        .map((m) => ({ id: m.id, text: messageText(m), preview: messageText(m).slice(0, 120) })),
    }),
  );

  route("GET", "/agent/sessions/:id/messages", (req, { id }) => {
    const s = session(id);
    const range = pageRange(s, req.query);
    const view =
      state.config.projection === "view"
        ? { view: snapshotFrame(s, state.boot, s.messages.slice(range.start, range.end)) }
        : {};
    const older = !range.after && range.start > 0 ? { nextCursor: encodeCursor(s, range.start) } : {};
    return ok({
      ...pageContent(s, range),
      busy: s.status === "busy",
      turnStartedAt: s.turnStartedAt,
      ...older,
      ...view,
    });
  });

  route("GET", "/agent/sessions/:id/reconcile", (req, { id }) => {
    const s = session(id);
    if (!state.config.reconcile) notFound("operation");
    return ok({
      mode: req.query.get("mode") ?? "full",
      asOf: Date.now(),
      busy: s.status === "busy",
      turnStartedAt: s.turnStartedAt,
      lastTerminal: s.lastTerminal,
      queue: queueCounts(s),
      subagents: Object.values(s.subagents).map(subagentRecord),
      stopEpisode: s.stopEpisode,
    });
  });

  route("POST", "/agent/sessions/:id/prompt", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    const text = promptText(body);
    const attachments = Array.isArray(body.attachments) ? body.attachments.filter(isObject) : [];
    if (!text.trim() && attachments.length === 0)
      throw new HttpError(400, "a prompt needs a text or an attachment", "invalid_body");
    const clientRequestId =
      typeof body.clientRequestId === "string" && body.clientRequestId ? body.clientRequestId : `req_${hex(8)}`;
    // The same request again (a retry after a lost answer) is answered, not run twice.
    const seen = Object.values(s.receipts).find(
      (r) => r.clientRequestId === clientRequestId && (r.state === "queued" || r.state === "admitted"),
    );
    if (seen) return ok(answer(s, seen));
    const queue = body.queue === "steer" || body.queue === "followUp" ? body.queue : undefined;
    const messageId = nextId(s, "msg");
    if (runner.busy(s.id)) {
      if (!queue) throw new HttpError(409, 'a turn is running; send with queue "steer" or "followUp"', "session_busy");
      runner.enqueue(s, { messageId, text, timestamp: Date.now(), clientRequestId, queue, attachments });
    } else runner.start(s, [{ messageId, text, clientRequestId, attachments }]);
    return ok(answer(s, s.receipts[messageId]));
  });
  route("POST", "/agent/sessions/:id/abort", (req, { id }) =>
    ok(runner.abort(session(id), isObject(req.body) ? req.body.stopActionId : undefined)),
  );
  route("POST", "/agent/sessions/:id/abort-retry", (_req, { id }) => {
    runner.abortRetry(session(id));
    return ok();
  });
  route("POST", "/agent/sessions/:id/handoff", (_req, { id }) => {
    const s = session(id);
    const next = newSession(newSessionId(), s.workspace, Date.now(), {
      title: `${s.title} (续)`,
      model: { ...s.model },
      thinkingLevel: s.thinkingLevel,
    });
    state.add(next);
    return ok({ id: next.id });
  });
  route("POST", "/agent/sessions/:id/model", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    if (typeof body.providerId !== "string" || typeof body.modelId !== "string")
      throw new HttpError(400, "providerId and modelId must be texts", "invalid_body");
    s.model = { providerId: body.providerId, modelId: body.modelId };
    updated(s);
    partly();
    return ok({ ...summary(s), operationId: body.operationId });
  });
  route("POST", "/agent/sessions/:id/thinking-level", (req, { id }) => {
    const s = session(id);
    const level = objectBody(req).level;
    if (typeof level !== "string" || !THINKING_LEVELS.includes(level))
      throw new HttpError(400, "unknown level", "invalid_level");
    s.thinkingLevel = level;
    updated(s);
    partly();
    return ok(summary(s));
  });

  route("GET", "/agent/sessions/:id/queue", (_req, { id }) => {
    const s = session(id);
    return ok({ ...queueCounts(s), items: queueItems(s), stopEpisode: s.stopEpisode });
  });
  route("DELETE", "/agent/sessions/:id/queue/:messageId", (_req, { id, messageId }) =>
    ok({ recalled: runner.withdraw(session(id), messageId) }),
  );
  route("POST", "/agent/sessions/:id/queue/drain", (_req, { id }) => {
    const s = session(id);
    const drained = runner.drain(s);
    return ok({ stopEpisode: s.stopEpisode, drained });
  });

  const subagent = (id: string, subagentId: string) => session(id).subagents[subagentId] ?? notFound("subagent");
  route("GET", "/agent/sessions/:id/subagents/:subagentId/init", (_req, { id, subagentId }) => {
    const a = subagent(id, subagentId);
    return ok({
      sessionId: id,
      subagentId,
      role: a.role,
      status: a.status,
      task: a.task,
      systemPrompt: `你是一个${a.role}子代理。只做交给你的任务，用简短的中文汇报结果。`,
      tools: ["read", "grep", "glob", "bash"],
      outputSchema: null,
    });
  });
  route("GET", "/agent/sessions/:id/subagents/:subagentId/messages", (req, { id, subagentId }) => {
    const paged = { id: subagentId, historyEpoch: 1, messages: subagent(id, subagentId).messages };
    const range = pageRange(paged, req.query);
    const older = !range.after && range.start > 0 ? { nextCursor: encodeCursor(paged, range.start) } : {};
    return ok({ messages: paged.messages.slice(range.start, range.end).map(publicMessage), ...older });
  });
  route("POST", "/agent/sessions/:id/subagents/:subagentId/abort", (_req, { id, subagentId }) => {
    runner.abortSubagent(session(id), subagentId);
    return ok();
  });

  route("GET", "/agent/todos", (req) => ok({ todos: session(req.query.get("sessionId") ?? "").todos }));
  route("PUT", "/agent/sessions/:id/todos", (req, { id }) => {
    const s = session(id);
    const todos = objectBody(req).todos;
    if (!Array.isArray(todos)) throw new HttpError(400, "todos must be a list", "invalid_body");
    s.todos = todos;
    state.emit(s, "todo.updated", { todos });
    state.save(s);
    return ok({ todos });
  });

  route("GET", "/agent/permissions", (req) => ok({ requests: runner.pending("permission", workspaceOf(req)) }));
  route("POST", "/agent/permissions/:requestId", (req, { requestId }) => {
    const decision = objectBody(req).decision;
    if (decision !== "allow" && decision !== "always" && decision !== "deny")
      throw new HttpError(400, 'decision must be "allow", "always" or "deny"', "invalid_body");
    runner.answer("permission", requestId, decision);
    return ok();
  });
  route("GET", "/agent/questions", (req) => ok({ requests: runner.pending("question", workspaceOf(req)) }));
  route("POST", "/agent/questions/:requestId", (req, { requestId }) => {
    const body = objectBody(req);
    if (!("answer" in body)) throw new HttpError(400, "answer is required (null dismisses)", "invalid_body");
    runner.answer("question", requestId, body.answer);
    return ok();
  });
}

/** The prompt route's answer for a request the engine holds a receipt of. */
function answer(s: StoredSession, receipt: Receipt): Json {
  if (receipt.state === "queued") {
    const position = s.queue.findIndex((q) => q.messageId === receipt.messageId);
    const { queue } = s.queue[position];
    return {
      status: "queued",
      queued: true,
      position,
      messageId: receipt.messageId,
      queue,
      stopEpisode: s.stopEpisode,
    };
  }
  return { status: "accepted", execution: "confirmed", messageId: receipt.messageId, stopEpisode: s.stopEpisode };
}
