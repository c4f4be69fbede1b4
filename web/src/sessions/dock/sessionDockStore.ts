import { createStoreContext } from "../../shared/storeContext";
import { type InteractionClient, createInteractionActions } from "./interactions";
import { type SessionCommandsClient, type SessionCommandsDeps, createSessionCommands } from "./sessionCommands";

// One window's session tools around the transcript and composer: answering permissions and
// questions, and the session commands. Made by the application root with the engine client.

export interface SessionDockDeps extends Omit<SessionCommandsDeps, "client"> {
  client: InteractionClient & SessionCommandsClient;
}

export function createSessionDockStore(deps: SessionDockDeps) {
  return {
    interactions: createInteractionActions({
      client: deps.client,
      reportError: (message) => deps.toast(message, "error"),
    }),
    commands: createSessionCommands(deps),
  };
}

export type SessionDockStore = ReturnType<typeof createSessionDockStore>;
export const [SessionDockProvider, useSessionDock] = createStoreContext<SessionDockStore>("useSessionDock");
