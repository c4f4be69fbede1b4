import { HttpError, type Request } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, objectBody, ok } from "./engineAgentKit.js";

export interface StoredMessage {
  id: string;
  role: "user" | "assistant";
  parts: Array<{ kind: "text"; text: string }>;
  createdAt: number;
}

export interface StoredSession {
  id: string;
  title: string;
  workspace: string;
  createdAt: number;
  updatedAt: number;
  status: "idle" | "busy";
  model: { providerId: string; modelId: string };
  thinkingLevel: string;
  messages: StoredMessage[];
  queue: Array<{ id: string; text: string }>;
  todos: unknown[];
  archived?: boolean;
}

const THINKING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max"];
const DEFAULT_MODEL = { providerId: "rivivu", modelId: "rivivu-pro" };

const newId = (prefix: string) => `${prefix}_${hex(8)}`;

function message(role: StoredMessage["role"], text: string, at: number): StoredMessage {
  return { id: newId("msg"), role, parts: [{ kind: "text", text }], createdAt: at };
}

/** The session as listed: the workspace shape, without the transcript. */
export function summary(s: StoredSession): Json {
  const { messages, queue: _queue, todos: _todos, ...rest } = s;
  return { ...rest, messageCount: messages.length };
}

export function seedSessions(workspace: string, now = Date.now()): Map<string, StoredSession> {
  const sessions = new Map<string, StoredSession>();
  const make = (title: string, minutesAgo: number, lines: string[]) => {
    const at = now - minutesAgo * 60_000;
    const s: StoredSession = {
      id: newId("ses"),
      title,
      workspace,
      createdAt: at,
      updatedAt: at + lines.length * 1000,
      status: "idle",
      model: { ...DEFAULT_MODEL },
      thinkingLevel: "medium",
      messages: lines.map((line, i) => message(i % 2 === 0 ? "user" : "assistant", line, at + i * 1000)),
      queue: [],
      todos: [],
    };
    sessions.set(s.id, s);
  };
  make("整理项目说明", 90, ["帮我看看 README 有哪些缺漏", "README 缺少安装步骤和许可证说明。"]);
  make("Fix the flaky test", 30, ["The upload test fails sometimes", "It races the timer; use fake timers.", "Thanks"]);
  return sessions;
}

/** Sessions, transcripts, queues and pending interactions of the engine. */
export function registerEngineSessions(route: AgentRoute, currentWorkspace: () => string) {
  const sessions = seedSessions(currentWorkspace());
  const permissions = new Map<string, Json>();
  const questions = new Map<string, Json>();

  const session = (id: string) => sessions.get(id) ?? notFound("session");
  const touch = (s: StoredSession) => (s.updatedAt = Date.now());
  const workspaceOf = (req: Request) => {
    const header = req.headers["x-tond-workspace"];
    return typeof header === "string" && header ? decodeURIComponent(header) : undefined;
  };

  route("GET", "/agent/sessions", (req) => {
    const limit = Math.max(1, Math.min(200, Number(req.query.get("limit")) || 50));
    const query = (req.query.get("query") ?? "").toLowerCase();
    const workspace = req.query.get("workspace");
    const all = [...sessions.values()]
      .filter(
        (s) =>
          !s.archived && (!workspace || s.workspace === workspace) && (!query || s.title.toLowerCase().includes(query)),
      )
      .sort((a, b) => b.updatedAt - a.updatedAt);
    const start = Math.max(0, Number(req.query.get("cursor")) || 0);
    const page = all.slice(start, start + limit);
    const next = start + limit < all.length ? { nextCursor: String(start + limit) } : {};
    return ok({ sessions: page.map(summary), ...next });
  });

  route("POST", "/agent/sessions", (req) => {
    const body = isObject(req.body) ? req.body : {};
    const now = Date.now();
    const model = isObject(body.model) ? (body.model as StoredSession["model"]) : { ...DEFAULT_MODEL };
    const s: StoredSession = {
      id: newId("ses"),
      title: typeof body.title === "string" && body.title ? body.title : "新会话",
      workspace: workspaceOf(req) ?? currentWorkspace(),
      createdAt: now,
      updatedAt: now,
      status: "idle",
      model,
      thinkingLevel: "medium",
      messages: [],
      queue: [],
      todos: [],
    };
    sessions.set(s.id, s);
    return ok({ ...summary(s), clientRequestId: body.clientRequestId });
  });

  route("GET", "/agent/sessions/:id", (_req, { id }) => ok(summary(session(id))));
  route("PATCH", "/agent/sessions/:id", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    if (typeof body.title === "string") s.title = body.title;
    if (typeof body.archived === "boolean") s.archived = body.archived;
    touch(s);
    return ok(summary(s));
  });
  route("DELETE", "/agent/sessions/:id", (_req, { id }) => {
    session(id);
    sessions.delete(id);
    return { status: 204, text: "" };
  });
  route("POST", "/agent/sessions/:id/share", (_req, { id }) =>
    ok({ url: `https://share.example.invalid/s/${session(id).id}` }),
  );
  route("GET", "/agent/sessions/:id/export", (_req, { id }) => {
    const s = session(id);
    const escape = (t: string) => t.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
    const body = s.messages
      .map((m) => `<p class="${m.role}">${escape(m.parts.map((p) => p.text).join(""))}</p>`)
      .join("\n");
    return {
      status: 200,
      text: `<!doctype html><html><head><meta charset="utf-8"><title>${escape(s.title)}</title></head><body>\n${body}\n</body></html>`,
      headers: { "content-type": "text/html; charset=utf-8" },
    };
  });
  route("POST", "/agent/sessions/:id/compact", (_req, { id }) => {
    const s = session(id);
    const before = s.messages.length;
    s.messages = s.messages.slice(-2);
    touch(s);
    return ok({ ok: true, removed: before - s.messages.length });
  });
  route("POST", "/agent/sessions/:id/branch", (req, { id }) => {
    const s = session(id);
    const messageId = objectBody(req).messageId;
    const at = s.messages.findIndex((m) => m.id === messageId);
    if (at < 0) throw new HttpError(404, "message not found", "message.not_found");
    const copy: StoredSession = {
      ...structuredClone(s),
      id: newId("ses"),
      title: `${s.title} (分支)`,
      messages: structuredClone(s.messages.slice(0, at)),
    };
    sessions.set(copy.id, copy);
    return ok({ id: copy.id });
  });
  route("POST", "/agent/sessions/:id/snapshots/restore", (req, { id }) => {
    const s = session(id);
    const at = s.messages.findIndex((m) => m.id === objectBody(req).messageId);
    if (at < 0) throw new HttpError(404, "message not found", "message.not_found");
    s.messages = s.messages.slice(0, at + 1);
    return ok({ ok: true });
  });
  route("GET", "/agent/sessions/:id/branch-messages", (_req, { id }) =>
    ok({
      messages: session(id)
        .messages.filter((m) => m.role === "user")
        .map((m) => ({ id: m.id, text: m.parts[0]?.text ?? "" })),
    }),
  );

  // Pages run newest last; a cursor is the index where the previous (newer) page began.
  route("GET", "/agent/sessions/:id/messages", (req, { id }) => {
    const s = session(id);
    const limit = Math.max(1, Math.min(200, Number(req.query.get("limit")) || 50));
    const after = req.query.get("after");
    if (after) {
      const at = s.messages.findIndex((m) => m.id === after);
      return ok({ messages: s.messages.slice(at + 1, at + 1 + limit), busy: s.status === "busy", view: 1 });
    }
    const end = req.query.get("cursor")
      ? Math.max(0, Math.min(s.messages.length, Number(req.query.get("cursor")) || 0))
      : s.messages.length;
    const start = Math.max(0, end - limit);
    return ok({
      messages: s.messages.slice(start, end),
      busy: s.status === "busy",
      view: 1,
      ...(start > 0 ? { nextCursor: String(start) } : {}),
    });
  });
  route("GET", "/agent/sessions/:id/reconcile", (req, { id }) => {
    const s = session(id);
    return ok({
      mode: req.query.get("mode") ?? "full",
      session: summary(s),
      messages: s.messages,
      busy: s.status === "busy",
    });
  });
  route("POST", "/agent/sessions/:id/prompt", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    const parts = Array.isArray(body.parts) ? body.parts : [];
    const textPart = parts.find((p) => isObject(p) && typeof p.text === "string") as { text?: string } | undefined;
    const text = typeof body.text === "string" ? body.text : (textPart?.text ?? "");
    if (s.status === "busy") {
      const queued = { id: newId("msg"), text };
      s.queue.push(queued);
      return ok({ status: "queued", queued: true, position: s.queue.length - 1, messageId: queued.id });
    }
    const user = message("user", text, Date.now());
    s.messages.push(user, message("assistant", `收到：${text}`, Date.now()));
    touch(s);
    return ok({ status: "accepted", execution: "confirmed", messageId: user.id });
  });
  route("POST", "/agent/sessions/:id/abort", (req, { id }) => {
    const s = session(id);
    s.status = "idle";
    const stopActionId = isObject(req.body) ? req.body.stopActionId : undefined;
    return ok({ ok: true, stopActionId });
  });
  route("POST", "/agent/sessions/:id/abort-retry", (_req, { id }) => (session(id), ok()));
  route("POST", "/agent/sessions/:id/handoff", (_req, { id }) => {
    const s = session(id);
    const now = Date.now();
    const next: StoredSession = {
      ...structuredClone(s),
      id: newId("ses"),
      title: `${s.title} (续)`,
      createdAt: now,
      updatedAt: now,
      messages: [],
      queue: [],
    };
    sessions.set(next.id, next);
    return ok({ id: next.id });
  });
  route("POST", "/agent/sessions/:id/model", (req, { id }) => {
    const s = session(id);
    const body = objectBody(req);
    if (typeof body.providerId !== "string" || typeof body.modelId !== "string")
      throw new HttpError(400, "providerId and modelId must be texts", "invalid_body");
    s.model = { providerId: body.providerId, modelId: body.modelId };
    return ok({ ...summary(s), operationId: body.operationId });
  });
  route("POST", "/agent/sessions/:id/thinking-level", (req, { id }) => {
    const s = session(id);
    const level = objectBody(req).level;
    if (typeof level !== "string" || !THINKING_LEVELS.includes(level))
      throw new HttpError(400, "unknown level", "invalid_level");
    s.thinkingLevel = level;
    return ok(summary(s));
  });
  route("GET", "/agent/sessions/:id/queue", (_req, { id }) => ok({ items: session(id).queue }));
  route("DELETE", "/agent/sessions/:id/queue/:messageId", (_req, { id, messageId }) => {
    const s = session(id);
    const at = s.queue.findIndex((q) => q.id === messageId);
    if (at < 0) notFound("queued message");
    const [recalled] = s.queue.splice(at, 1);
    return ok({ recalled });
  });
  route("POST", "/agent/sessions/:id/queue/drain", (_req, { id }) => {
    const s = session(id);
    if (s.status === "busy") throw new HttpError(409, "queue busy", "queue.busy");
    const drained = s.queue.splice(0);
    for (const q of drained) s.messages.push(message("user", q.text, Date.now()));
    return ok({ stopEpisode: drained.length > 0 ? hex(4) : null, drained: drained.length });
  });
  route("GET", "/agent/sessions/:id/subagents/:subagentId/init", (_req, { id, subagentId }) =>
    ok({ sessionId: session(id).id, subagentId, role: "explorer", status: "idle" }),
  );
  route(
    "GET",
    "/agent/sessions/:id/subagents/:subagentId/messages",
    (_req, { id }) => (session(id), ok({ messages: [] })),
  );
  route("POST", "/agent/sessions/:id/subagents/:subagentId/abort", (_req, { id }) => (session(id), ok()));
  route("GET", "/agent/todos", (req) => ok({ todos: session(req.query.get("sessionId") ?? "").todos }));
  route("PUT", "/agent/sessions/:id/todos", (req, { id }) => {
    const todos = objectBody(req).todos;
    if (!Array.isArray(todos)) throw new HttpError(400, "todos must be a list", "invalid_body");
    session(id).todos = todos;
    return ok({ todos });
  });

  const pending = (store: Map<string, Json>, answerKey: string, kind: string) => {
    route("GET", `/agent/${kind}`, (req) => {
      const workspace = workspaceOf(req);
      return ok({ requests: [...store.values()].filter((r) => !workspace || r.workspace === workspace) });
    });
    route("POST", `/agent/${kind}/:requestId`, (req, { requestId }) => {
      if (!store.has(requestId)) throw new HttpError(404, "request gone", "request.not_found");
      if (objectBody(req)[answerKey] === undefined)
        throw new HttpError(400, `${answerKey} is required`, "invalid_body");
      store.delete(requestId);
      return ok();
    });
  };
  pending(permissions, "decision", "permissions");
  pending(questions, "answer", "questions");

  return { sessions, permissions, questions };
}
