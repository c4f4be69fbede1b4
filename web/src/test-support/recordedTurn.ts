import type { SessionStore } from "../sessions/sessionStore";
import { nodeEventSource } from "./nodeEventSource";
import type { Standin } from "./standin";

// Turns recorded from the stand-in engine while the test runs (never kept in the repository): the
// session's newest page before the turn, every event of the turn as its own stream carried it, and
// the page after. Also what a transcript shows of a page or of a store, to compare the two.

type Json = Record<string, any>;

export interface RecordedTurn {
  sessionId: string;
  workspace: string;
  before: Json;
  /** The session stream's events of the turn, in order. */
  events: Json[];
  after: Json;
}

/** What a transcript shows of a message: who, and each part's kind, text and tool state. */
function shown(message: Json, toolStatus: (id: string) => unknown) {
  return {
    id: message.id,
    role: message.role,
    parts: (message.parts as Json[]).map((p) => ({
      id: p.id,
      kind: p.kind,
      ...(p.text !== undefined ? { text: p.text } : {}),
      ...(p.toolCallId ? { tool: toolStatus(p.toolCallId) } : {}),
    })),
  };
}

const statuses = (subagents: Json[]) =>
  Object.fromEntries(subagents.map((a) => [a.subagentId, a.status]).sort(([a], [b]) => a.localeCompare(b)));

/** A history page (either projection) as a transcript shows it. */
export function pageShape(page: Json) {
  const messages: Json[] = page.view ? page.view.items.map((i: Json) => i.message) : page.messages;
  const tools = new Map((page.tools as Json[]).map((t) => [t.toolCallId, t.status]));
  return {
    busy: page.busy as boolean,
    messages: messages.map((m) => shown(m, (id) => tools.get(id))),
    subagents: statuses(page.subagents),
  };
}

/** A store as a transcript shows it, comparable with `pageShape`. */
export function storeShape(store: SessionStore) {
  const messages = store
    .timeline()
    .filter((e) => e.type === "message")
    .map((e) => shown(store.getMessage(e.id) as Json, (id) => store.getTool(id)?.status));
  return { busy: store.busy(), messages, subagents: statuses(store.subagentList()) };
}

async function lastPage(url: string, sessionId: string): Promise<Json> {
  const response = await fetch(`${url}/agent/sessions/${encodeURIComponent(sessionId)}/messages?view=1&limit=30`);
  if (!response.ok) throw new Error(`last page: ${response.status}`);
  return (await response.json()) as Json;
}

/**
 * Creates a session, plays `warmUp` prompts to their end (so the turn is not the first), then
 * records one more turn of `prompt` at pace 0 in the given projection.
 */
export async function recordTurn(
  engine: Standin<"engine">,
  options: { projection: "view" | "events"; warmUp?: string[]; prompt: string; clientRequestId?: string },
): Promise<RecordedTurn> {
  const sessions = engine.role.sessions;
  sessions.configure({ projection: options.projection, paceMs: 0 });
  const record = sessions.createSession({ title: "recorded" });
  const sessionId = record.id as string;
  const prompt = async (text: string, clientRequestId?: string) => {
    const response = await fetch(`${engine.url}/agent/sessions/${encodeURIComponent(sessionId)}/prompt`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ text, clientRequestId }),
    });
    if (!response.ok) throw new Error(`prompt: ${response.status}`);
  };
  for (const text of options.warmUp ?? []) {
    await prompt(text);
    await sessions.whenIdle(sessionId);
  }
  const before = await lastPage(engine.url, sessionId);

  const events: Json[] = [];
  const source = nodeEventSource(`${engine.url}/agent/sessions/${encodeURIComponent(sessionId)}/events`);
  let ended: () => void;
  const end = new Promise<void>((resolve) => (ended = resolve));
  await new Promise<void>((resolve) => source.addEventListener("open", () => resolve()));
  source.addEventListener("message", (frame) => {
    const event = JSON.parse(String(frame.data)) as Json;
    events.push(event);
    // The list's update is the last thing a finished turn says.
    if (event.type === "session.updated" && event.data?.status === "idle") ended();
  });
  try {
    await prompt(options.prompt, options.clientRequestId);
    await end;
  } finally {
    source.close();
  }
  return {
    sessionId,
    workspace: record.workspace as string,
    before,
    events,
    after: await lastPage(engine.url, sessionId),
  };
}
