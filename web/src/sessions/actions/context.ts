import type { Clock } from "../../shared/clock";
import type { ToastLevel } from "../../ui/toast";
import type { SessionStore } from "../sessionStore";
import type { StoreCore } from "../storeCore";
import type { HeldQueueStorage } from "./heldQueue";

// What the session actions of one store share: the store, the state behind it and the engine.

type Fields = Record<string, unknown>;

/** The engine operations the session actions call (the page's `agentApi` has them all). */
export interface SessionActionsClient {
  prompt(sessionId: string, prompt: Fields): Promise<unknown>;
  abort(
    sessionId: string,
    stop: { stopActionId: string; afterStopActionId?: string; ownerEpoch: number },
  ): Promise<unknown>;
  subagentAbort(sessionId: string, subagentId: string): Promise<unknown>;
  drainQueuedMessages(sessionId: string): Promise<unknown>;
  recallQueuedMessage(sessionId: string, messageId: string): Promise<unknown>;
  compactSession(sessionId: string, instructions?: string): Promise<unknown>;
  setTodos(sessionId: string, todos: unknown[]): Promise<unknown>;
}

export type ActionToast = (text: string, level: ToastLevel, onClick?: () => void) => void;

export interface SessionActionsDeps {
  client: SessionActionsClient;
  clock: Clock;
  storage: HeldQueueStorage;
  toast: ActionToast;
  /** Where a warning for the developer goes (the console in the page). */
  warn?: (text: string) => void;
}

export interface ActionsContext extends SessionActionsDeps {
  store: SessionStore;
  core: StoreCore;
}

/** The status a failed engine call answered with, if any. */
export function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" && status > 0 ? status : undefined;
}

export function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" ? error : String(error);
}

export const record = (value: unknown): Fields =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : {};
