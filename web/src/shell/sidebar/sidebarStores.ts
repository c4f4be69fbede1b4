import type { AgentEventHub } from "../../sessions/eventHub";
import type { TextStorage } from "../../native/storage";
import type { Clock } from "../../shared/clock";
import type { WorkspaceStore } from "../../workspaces/workspaceStore";
import {
  type PendingInteractionIndex,
  type PendingInteractionsClient,
  createPendingInteractionIndex,
} from "./pendingInteractions";
import { type SessionsListClient, type SessionsListStore, createSessionsListStore } from "./sessionsListStore";
import type { SessionsListSources } from "./sessionsListSync";

export interface SidebarStores {
  sessionsList: SessionsListStore;
  pendingInteractions: PendingInteractionIndex;
  sessionsListSources: SessionsListSources;
}

export interface SidebarStoresDeps {
  client: SessionsListClient & PendingInteractionsClient;
  hub: AgentEventHub;
  workspaces: WorkspaceStore;
  clock: Clock;
  storage: TextStorage;
  prefetchSession(id: string): void;
  onConnectionChange(listener: () => void): () => void;
  onFriendChange?(listener: () => void): () => void;
}

/** The sidebar's list, its pending-request index and what keeps them current, made once per window. */
export function createSidebarStores(deps: SidebarStoresDeps): SidebarStores {
  const pendingInteractions = createPendingInteractionIndex({ client: deps.client });
  const sessionsList = createSessionsListStore({
    client: deps.client,
    clock: deps.clock,
    storage: deps.storage,
    workspace: deps.workspaces.workspace,
    workspaceActions: deps.workspaces,
    prefetchSession: deps.prefetchSession,
    onVisibleWorkspaces: (paths) => {
      for (const path of paths) void pendingInteractions.load(path);
    },
  });
  return {
    sessionsList,
    pendingInteractions,
    sessionsListSources: {
      subscribeEvents: (handler) => deps.hub.subscribeGlobal(handler),
      onGap: (listener) => deps.hub.onGap(listener),
      onStreamState: (listener) => deps.hub.onStateChange(listener),
      onWorkspaceChange: (listener) => deps.workspaces.onWorkspaceChange(listener),
      onFriendChange: deps.onFriendChange,
      onConnectionChange: deps.onConnectionChange,
    },
  };
}
