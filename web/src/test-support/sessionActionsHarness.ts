import { AgentApiError } from "../services/agent/errors";
import { type Harness, scriptedClient, sessionHarness } from "./sessionHarness";
import type { SessionActionsClient } from "../sessions/actions/context";
import type { HeldQueueStorage } from "../sessions/actions/heldQueue";
import { createSessionActions } from "../sessions/actions/sessionActions";

// A session store on a fake clock with its actions, an engine the test answers and storage in memory.

export type ActionCall = { op: keyof SessionActionsClient; args: unknown[] };
type Answers = Partial<Record<keyof SessionActionsClient, (...args: any[]) => unknown>>;

export const httpError = (status: number, message = `HTTP ${status}`) =>
  new AgentApiError(status, { code: `http_${status}`, message });

export function heldStorage(initial: Record<string, string> = {}): HeldQueueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    read: (key) => data.get(key),
    write: (key, value) => void data.set(key, value),
    remove: (key) => void data.delete(key),
  };
}

export function actionsHarness(answers: Answers = {}, storage = heldStorage()) {
  const calls: ActionCall[] = [];
  const op =
    (name: keyof SessionActionsClient) =>
    async (...args: unknown[]) => {
      calls.push({ op: name, args });
      return answers[name] ? answers[name](...args) : {};
    };
  const client: SessionActionsClient = {
    prompt: op("prompt"),
    abort: op("abort"),
    subagentAbort: op("subagentAbort"),
    drainQueuedMessages: op("drainQueuedMessages"),
    recallQueuedMessage: op("recallQueuedMessage"),
    compactSession: op("compactSession"),
    setTodos: op("setTodos"),
  };
  const harness: Harness = sessionHarness(scriptedClient().client);
  const toasts: Array<{ text: string; level: string; onClick?: () => void }> = [];
  const warnings: string[] = [];
  const actions = createSessionActions(harness.store, {
    client,
    clock: harness.clock,
    storage,
    toast: (text, level, onClick) => void toasts.push({ text, level, onClick }),
    warn: (text) => void warnings.push(text),
  });
  const status = (status: "busy" | "idle", reason?: string, ts = harness.clock.now()) =>
    harness.store.applyEvent({ type: "session.status", sessionId: "s1", ts, data: { status, reason } });
  const prompts = () => calls.filter((c) => c.op === "prompt").map((c) => c.args[1] as Record<string, unknown>);
  /** Lets answered promises run on. */
  const settle = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return { ...harness, actions, calls, answers, storage, toasts, warnings, status, prompts, settle };
}
