import type { TextStorage } from "../../native/storage";
import type { Clock } from "../../shared/clock";
import type { EngineEvent } from "../../sessions/engineEvent";
import { pageFrameScheduler } from "../../sessions/frameScheduler";
import { type SessionClient, type SessionStore, createSessionStore } from "../../sessions/sessionStore";

// A subagent's read-only view: a store of its own whose history is the subagent's message pages,
// kept current from the parent session's subagent events. Anything else a store may ask of the
// engine is refused, saying what was asked.

export interface SubagentClient {
  getSubagentMessages(
    sessionId: string,
    subagentId: string,
    page?: { cursor?: string; limit?: number; after?: string | number },
    opts?: { signal?: AbortSignal },
  ): Promise<unknown>;
  getSubagentInit(sessionId: string, subagentId: string): Promise<unknown>;
}

export const READ_ONLY = "子代理只读视图不支持";

export function readOnlyClient(client: SubagentClient, sessionId: string, subagentId: string): SessionClient {
  const refuse = (what: string) => () => Promise.reject(new Error(`${READ_ONLY}：${what}`));
  return {
    getMessages: (_id, page, opts) => client.getSubagentMessages(sessionId, subagentId, page, opts),
    getSession: refuse("getSession"),
    getReconcile: refuse("getReconcile"),
    listPendingPermissions: refuse("listPendingPermissions"),
    listPendingQuestions: refuse("listPendingQuestions"),
    getTodos: refuse("getTodos"),
    loadQueueSnapshot: refuse("loadQueueSnapshot"),
  };
}

/** The parent's subagent event as the subagent's own store reads it, or null when it is not for it. */
export function mapSubagentEvent(event: EngineEvent, subagentId: string): EngineEvent | "reload" | null {
  if (event.data.subagentId !== subagentId) return null;
  switch (event.type) {
    case "subagent.message": {
      const phase = event.data.phase;
      const type =
        phase === "delta" && typeof event.data.delta === "string"
          ? "message.delta"
          : phase === "start" || phase === "delta"
            ? "message.start"
            : "message.end";
      return { type, ts: event.ts, data: event.data };
    }
    case "subagent.activity":
      return { type: "session.activity", ts: event.ts, data: { intent: event.data.intent } };
    case "subagent.end":
      return "reload";
    default:
      return null;
  }
}

export function createSubagentStore(deps: {
  parent: SessionStore;
  subagentId: string;
  client: SubagentClient;
  clock: Clock;
  storage: TextStorage;
}): SessionStore {
  const store = createSessionStore({
    sessionId: deps.subagentId,
    client: readOnlyClient(deps.client, deps.parent.sessionId, deps.subagentId),
    clock: deps.clock,
    storage: deps.storage,
    frames: pageFrameScheduler(deps.clock),
  });
  const untap = deps.parent.tapEvents((event) => {
    const mapped = mapSubagentEvent(event, deps.subagentId);
    if (mapped === "reload") return store.loadInitial();
    if (mapped) store.applyEvent(mapped);
  });
  const dispose = store.dispose;
  store.dispose = () => {
    untap();
    dispose();
  };
  return store;
}
