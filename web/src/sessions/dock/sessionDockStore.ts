import { createSignal } from "solid-js";
import { createStoreContext } from "../../shared/storeContext";
import { type VcsChip, decodeVcs } from "../../shared/vcs";
import { type ChangeOpenerDeps, createChangeOpener } from "./openChange";
import { type InteractionClient, createInteractionActions } from "./interactions";
import { type NextActionsClient, createNextActions } from "./nextActions";
import { type RecoveryClient, createErrorRecovery } from "./recovery";
import { type SessionCommandsClient, type SessionCommandsDeps, createSessionCommands } from "./sessionCommands";

// One window's session tools around the transcript and composer: answering permissions and
// questions, the session commands, the recovery from provider errors and the next-action
// suggestion, the workspace's version control and opening changed files. Made by the application root with the engine client.

export interface SessionDockDeps extends Omit<SessionCommandsDeps, "client"> {
  client: InteractionClient &
    SessionCommandsClient &
    RecoveryClient &
    NextActionsClient & { getWorkspaceVcs(path?: string): Promise<unknown> };
  links: ChangeOpenerDeps["links"];
  /** Sends a prompt as the session composer does; rejects when the engine did not take it. */
  resend(sessionId: string, text: string): Promise<void>;
}

/** A dock panel another control asked to open (the "agents" slash action opens the subagents'). */
export interface DockPanelRequest {
  sessionId: string;
  panel: "agents";
}

export function createSessionDockStore(deps: SessionDockDeps) {
  const [panelRequest, setPanelRequest] = createSignal<DockPanelRequest | null>(null, { equals: false });
  return {
    panelRequest,
    openPanel: (sessionId: string, panel: DockPanelRequest["panel"]) => setPanelRequest({ sessionId, panel }),
    interactions: createInteractionActions({
      client: deps.client,
      reportError: (message) => deps.toast(message, "error"),
    }),
    commands: createSessionCommands(deps),
    recovery: createErrorRecovery(deps),
    nextActions: createNextActions(deps),
    resend: deps.resend,
    /** The version-control list of a workspace; none when it cannot be read. */
    async workspaceVcs(path: string): Promise<VcsChip[]> {
      try {
        return decodeVcs(await deps.client.getWorkspaceVcs(path));
      } catch {
        return [];
      }
    },
    openChange: createChangeOpener({ links: deps.links, toast: deps.toast }),
    now: () => deps.clock.now(),
  };
}

export type SessionDockStore = ReturnType<typeof createSessionDockStore>;
export const [SessionDockProvider, useSessionDock] = createStoreContext<SessionDockStore>("useSessionDock");
