import { type Accessor, createSignal } from "solid-js";
import type { EngineEvent } from "../../sessions/engineEvent";
import { isRecord } from "../../shared/json";

// Which sessions wait for the user (an open permission or question), for the rows' "ask" dot.

export interface PendingInteractionsClient {
  listPendingPermissions(workspace?: string): Promise<unknown>;
  listPendingQuestions(workspace?: string): Promise<unknown>;
}

export interface PendingInteractionIndex {
  /** How many requests of the session are open. */
  count(sessionId: string): number;
  requests: Accessor<ReadonlyMap<string, ReadonlySet<string>>>;
  /** Adds the open requests the engine lists (all of them, or one workspace's). */
  load(workspace?: string): Promise<void>;
  applyEvent(event: EngineEvent): void;
}

const ADDS = new Set(["question.requested", "permission.requested"]);
const REMOVES = new Set(["question.resolved", "permission.resolved"]);

function listed(answer: unknown): Array<{ sessionId: string; requestId: string }> {
  const requests = isRecord(answer) && Array.isArray(answer.requests) ? answer.requests : [];
  return requests.flatMap((r) =>
    isRecord(r) && typeof r.sessionId === "string" && r.sessionId && typeof r.requestId === "string" && r.requestId
      ? [{ sessionId: r.sessionId, requestId: r.requestId }]
      : [],
  );
}

export function createPendingInteractionIndex(deps: { client: PendingInteractionsClient }): PendingInteractionIndex {
  const [requests, setRequests] = createSignal<ReadonlyMap<string, ReadonlySet<string>>>(new Map());

  function change(sessionId: string, requestId: string, add: boolean): void {
    const current = requests().get(sessionId);
    if (add ? current?.has(requestId) : !current?.has(requestId)) return;
    const next = new Map(requests());
    const set = new Set(current);
    if (add) set.add(requestId);
    else set.delete(requestId);
    if (set.size) next.set(sessionId, set);
    else next.delete(sessionId);
    setRequests(next);
  }

  return {
    requests,
    count: (sessionId) => requests().get(sessionId)?.size ?? 0,
    async load(workspace) {
      const answers = await Promise.allSettled([
        deps.client.listPendingPermissions(workspace),
        deps.client.listPendingQuestions(workspace),
      ]);
      for (const answer of answers) {
        if (answer.status === "rejected") {
          console.warn("[pending-interactions] load failed", answer.reason);
          continue;
        }
        for (const { sessionId, requestId } of listed(answer.value)) change(sessionId, requestId, true);
      }
    },
    applyEvent(event) {
      const add = ADDS.has(event.type);
      if (!add && !REMOVES.has(event.type)) return;
      const sessionId = event.sessionId ?? (typeof event.data.sessionId === "string" ? event.data.sessionId : "");
      const requestId = event.data.requestId;
      if (sessionId && typeof requestId === "string" && requestId) change(sessionId, requestId, add);
    },
  };
}
