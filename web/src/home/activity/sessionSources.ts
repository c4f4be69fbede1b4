import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import type { SessionEvidence } from "./attention";

// Reading the recent sessions the attention card draws on: the newest sessions, their open
// questions and permissions, their todos and last messages. Each read has its own time-out, at most
// three run at once, and a read that fails is named in the result instead of failing the others.

export const SOURCE_TIMEOUT_MS = 12_000;
const PARALLEL = 3;
const LISTED = 30;
const KEPT = 12;
const WORKSPACES = 8;
const MESSAGES = 8;

export interface SessionSourcesClient {
  listSessions(signal: AbortSignal): Promise<unknown>;
  questions(workspace: string | undefined, signal: AbortSignal): Promise<unknown>;
  permissions(workspace: string | undefined, signal: AbortSignal): Promise<unknown>;
  todos(sessionId: string, signal: AbortSignal): Promise<unknown>;
  messages(sessionId: string, limit: number, signal: AbortSignal): Promise<unknown>;
}

export type SourceName = "sessions" | "questions" | "permissions" | "todos" | "messages";

export interface SessionMessage {
  role: string;
  text: string;
  createdAt: number;
  finishReason?: string;
}

export interface SessionRead {
  evidence: SessionEvidence;
  /** The last messages, oldest first, as read. */
  messages: SessionMessage[];
}

export interface SessionsReading {
  sessions: SessionRead[];
  sourceErrors: SourceName[];
}

/** Runs tasks with at most `max` at once. */
export function createLimiter(max: number): <T>(task: () => Promise<T>) => Promise<T> {
  let running = 0;
  const waiting: (() => void)[] = [];
  return async (task) => {
    if (running >= max) await new Promise<void>((resolve) => waiting.push(resolve));
    running += 1;
    try {
      return await task();
    } finally {
      running -= 1;
      waiting.shift()?.();
    }
  };
}

/** `read` with its own deadline on `clock`, also ended by `outer`. */
export async function withDeadline<T>(
  clock: Clock,
  ms: number,
  outer: AbortSignal,
  read: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  const controller = new AbortController();
  const stop = () => controller.abort();
  outer.addEventListener("abort", stop, { once: true });
  let timer: unknown;
  const late = new Promise<never>((_, reject) => {
    timer = clock.setTimeout(() => {
      controller.abort();
      reject(new Error("timed out"));
    }, ms);
  });
  try {
    if (outer.aborted) throw new Error("cancelled");
    return await Promise.race([read(controller.signal), late]);
  } finally {
    clock.clearTimeout(timer);
    outer.removeEventListener("abort", stop);
  }
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const time = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** Sessions the user started and talked in: no subagents, purposes, friend or reception chats. */
function isOwnConversation(s: Record<string, unknown>): boolean {
  if (typeof s.id !== "string" || !s.id) return false;
  if (s.parentId || s.parentSessionId || s.subagent || s.purpose) return false;
  if (s.kind === "friend" || s.kind === "reception" || s.friend || s.reception) return false;
  return typeof s.messageCount !== "number" || s.messageCount > 0;
}

function listOf(answer: unknown, field: string): Record<string, unknown>[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) ? answer[field] : undefined;
  return Array.isArray(list) ? list.filter(isRecord) : [];
}

function messageText(message: Record<string, unknown>): string {
  if (typeof message.text === "string") return message.text;
  const parts = Array.isArray(message.parts) ? message.parts.filter(isRecord) : [];
  return parts
    .filter((p) => p.kind === "text" || p.type === "text")
    .map((p) => text(p.text))
    .join("\n");
}

function decodeMessages(answer: unknown): SessionMessage[] {
  return listOf(answer, "messages").map((m) => ({
    role: text(m.role),
    text: messageText(m),
    createdAt: time(m.createdAt ?? m.time),
    ...(typeof m.finishReason === "string" ? { finishReason: m.finishReason } : {}),
  }));
}

/**
 * Reads the sessions that may need the user. `viewedAt` is when the user last saw a session (ms),
 * which tells a reply they have not read.
 */
export async function readSessions(
  client: SessionSourcesClient,
  clock: Clock,
  signal: AbortSignal,
  viewedAt: (sessionId: string) => number | undefined,
): Promise<SessionsReading> {
  const failed = new Set<SourceName>();
  const limit = createLimiter(PARALLEL);
  const read = async <T>(name: SourceName, task: (signal: AbortSignal) => Promise<T>): Promise<T | undefined> => {
    try {
      return await limit(() => withDeadline(clock, SOURCE_TIMEOUT_MS, signal, task));
    } catch {
      failed.add(name);
      return undefined;
    }
  };

  const listed = await read("sessions", (s) => client.listSessions(s));
  if (listed === undefined) return { sessions: [], sourceErrors: ["sessions"] };
  const sessions = listOf(listed, "sessions")
    .slice(0, LISTED)
    .filter(isOwnConversation)
    .sort((a, b) => time(b.updatedAt) - time(a.updatedAt))
    .slice(0, KEPT);

  const workspaces = [
    ...new Set(sessions.map((s) => (typeof s.workspace === "string" && s.workspace ? s.workspace : undefined))),
  ];
  const named = workspaces.filter((w): w is string => w !== undefined).slice(0, WORKSPACES);
  const asked: (string | undefined)[] = workspaces.includes(undefined) ? [...named, undefined] : named;

  const requestReads = asked.flatMap((workspace) => [
    read("questions", (s) => client.questions(workspace, s)),
    read("permissions", (s) => client.permissions(workspace, s)),
  ]);
  const perSession = sessions.map((s) =>
    Promise.all([
      read("todos", (sig) => client.todos(s.id as string, sig)),
      read("messages", (sig) => client.messages(s.id as string, MESSAGES, sig)),
    ]),
  );
  const [requestAnswers, sessionAnswers] = await Promise.all([Promise.all(requestReads), Promise.all(perSession)]);

  const requests = new Map<string, { id: string; title: string; createdAt: number }[]>();
  const seen = new Set<string>();
  for (const answer of requestAnswers) {
    for (const r of listOf(answer, "requests")) {
      const sessionId = text(r.sessionId);
      const requestId = text(r.requestId ?? r.id);
      const pair = JSON.stringify([sessionId, requestId]);
      if (!sessionId || !requestId || seen.has(pair)) continue;
      seen.add(pair);
      const list = requests.get(sessionId) ?? [];
      list.push({ id: requestId, title: text(r.title).trim(), createdAt: time(r.createdAt) });
      requests.set(sessionId, list);
    }
  }

  const reads = sessions.map((s, at): SessionRead => {
    const id = s.id as string;
    const [todoAnswer, messageAnswer] = sessionAnswers[at];
    const messages = decodeMessages(messageAnswer).sort((a, b) => a.createdAt - b.createdAt);
    const openTodos = listOf(todoAnswer, "todos")
      .filter((todo) => todo.status === "pending" || todo.status === "in_progress")
      .map((todo) => text(todo.content ?? todo.text ?? todo.title).trim())
      .filter(Boolean);
    const lastReply = [...messages].reverse().find((m) => m.role === "assistant");
    const terminal = isRecord(s.lastTerminal) ? s.lastTerminal : undefined;
    const lastTurnFailed = terminal ? terminal.reason === "error" : lastReply?.finishReason === "error";
    const completed = lastReply && lastReply.finishReason !== undefined && lastReply.finishReason !== "error";
    const seenAt = viewedAt(id);
    const replyAt = lastReply?.createdAt ?? 0;
    return {
      messages,
      evidence: {
        id,
        title: text(s.title).trim(),
        updatedAt: time(s.updatedAt),
        requests: (requests.get(id) ?? []).sort((a, b) => a.createdAt - b.createdAt),
        openTodos,
        lastTurnFailed,
        unreadReply: Boolean(completed) && (seenAt === undefined || seenAt < replyAt),
        viewed: seenAt !== undefined && seenAt >= replyAt,
      },
    };
  });
  return { sessions: reads, sourceErrors: [...failed] };
}
