import { createStoreContext } from "../../shared/storeContext";
import { type InteractionClient, createInteractionActions } from "./interactions";
import { type NextActionsClient, createNextActions } from "./nextActions";
import { type RecoveryClient, createErrorRecovery } from "./recovery";
import { type SessionCommandsClient, type SessionCommandsDeps, createSessionCommands } from "./sessionCommands";

// One window's session tools around the transcript and composer: answering permissions and
// questions, the session commands, the recovery from provider errors and the next-action
// suggestion. Made by the application root with the engine client.

export interface SessionDockDeps extends Omit<SessionCommandsDeps, "client"> {
  client: InteractionClient & SessionCommandsClient & RecoveryClient & NextActionsClient;
  /** Sends a prompt as the session composer does; rejects when the engine did not take it. */
  resend(sessionId: string, text: string): Promise<void>;
}

export function createSessionDockStore(deps: SessionDockDeps) {
  return {
    interactions: createInteractionActions({
      client: deps.client,
      reportError: (message) => deps.toast(message, "error"),
    }),
    commands: createSessionCommands(deps),
    recovery: createErrorRecovery(deps),
    nextActions: createNextActions(deps),
    resend: deps.resend,
    now: () => deps.clock.now(),
  };
}

export type SessionDockStore = ReturnType<typeof createSessionDockStore>;
export const [SessionDockProvider, useSessionDock] = createStoreContext<SessionDockStore>("useSessionDock");
