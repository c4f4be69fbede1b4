import type { NotifyOptions } from "../../native/operations";
import type { AgentEventHub } from "../../sessions/eventHub";
import type { SettingsStore } from "../../settings/settingsStore";
import { isRecord } from "../../shared/json";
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
import { type FriendChangeFeed, type FriendIdentity, createFriendChangeFeed } from "./friendChangeFeed";
import { type AccountDeps, type AccountStore, createAccountStore } from "./accountStore";
import { type MemoryInvites, type MemoryInvitesClient, createMemoryInvites } from "./memoryInvites";
import { startSessionNotifier } from "./sessionNotifier";
import { type UnreadBadge, createUnreadBadge } from "./unreadBadge";
import { createChimes } from "./sessionSounds";

export interface SidebarStores {
  sessionsList: SessionsListStore;
  pendingInteractions: PendingInteractionIndex;
  sessionsListSources: SessionsListSources;
  /** Starts the session-end and pending-request notices (once per window, when the engine is there). */
  startNotifications(): () => void;
  friendChanges: FriendChangeFeed;
  unreadBadge: UnreadBadge;
  friendIdentity: FriendIdentity;
  account: AccountStore;
  memoryInvites: MemoryInvites;
  openLink(url: string): void;
}

export interface SidebarStoresDeps {
  client: SessionsListClient &
    PendingInteractionsClient &
    MemoryInvitesClient & {
      getSession(id: string): Promise<unknown>;
      getMessages(id: string, page: { limit?: number }): Promise<unknown>;
    };
  settings: Pick<SettingsStore, "getSetting">;
  notify(options: NotifyOptions, signal?: AbortSignal): Promise<unknown>;
  digest(key: string, text: string): Promise<string>;
  hub: AgentEventHub;
  workspaces: WorkspaceStore;
  clock: Clock;
  storage: TextStorage;
  prefetchSession(id: string): void;
  onConnectionChange(listener: () => void): () => void;
  account: Omit<AccountDeps, "storage" | "accountId">;
  openLink(url: string): void;
  friends: {
    identity: FriendIdentity;
    chat(path: string, body: unknown, signal?: AbortSignal): Promise<unknown>;
    command(operation: string, params: Record<string, unknown>): Promise<unknown>;
    restoreFriendSends(): Promise<void>;
  };
}

/** The text parts of the last assistant message of a history page, joined by newlines. */
export function lastReplyText(page: unknown): string {
  const messages = isRecord(page) && Array.isArray(page.messages) ? page.messages : [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i];
    if (!isRecord(message) || message.role !== "assistant" || !Array.isArray(message.parts)) continue;
    return message.parts
      .filter((part) => isRecord(part) && (part.kind ?? part.type) === "text" && typeof part.text === "string")
      .map((part) => (part as { text: string }).text)
      .join("\n");
  }
  return "";
}

const LAST_PAGE = 20;

/** The sidebar's list, its pending-request index and what keeps them current, made once per window. */
export function createSidebarStores(deps: SidebarStoresDeps): SidebarStores {
  const friendChanges = createFriendChangeFeed({
    chat: deps.friends.chat,
    identity: deps.friends.identity,
    clock: deps.clock,
  });
  const unreadBadge = createUnreadBadge({
    command: deps.friends.command,
    identity: deps.friends.identity,
    feed: friendChanges,
    clock: deps.clock,
    isVisible: () => document.visibilityState === "visible",
    restoreFriendSends: deps.friends.restoreFriendSends,
  });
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
  const chime = createChimes();
  let notifying: (() => void) | null = null;
  return {
    startNotifications() {
      notifying ??= startSessionNotifier({
        subscribeEvents: (handler) => deps.hub.subscribeGlobal(handler),
        getSetting: (path) => deps.settings.getSetting(path),
        hasFocus: () => document.hasFocus(),
        notify: deps.notify,
        sessionTitle: async (id) => {
          const record = await deps.client.getSession(id);
          return isRecord(record) && typeof record.title === "string" ? record.title : "";
        },
        lastReplyText: async (id) => lastReplyText(await deps.client.getMessages(id, { limit: LAST_PAGE })),
        digest: deps.digest,
        chime,
        openSession: (id) => {
          window.focus();
          window.dispatchEvent(new CustomEvent("vask:open-session", { detail: id }));
        },
        clock: deps.clock,
      });
      const stop = notifying;
      return () => {
        if (notifying !== stop) return;
        notifying = null;
        stop();
      };
    },
    friendChanges,
    unreadBadge,
    friendIdentity: deps.friends.identity,
    account: createAccountStore({ ...deps.account, storage: deps.storage, accountId: deps.friends.identity.owner }),
    memoryInvites: createMemoryInvites({ client: deps.client, clock: deps.clock }),
    openLink: deps.openLink,
    sessionsList,
    pendingInteractions,
    sessionsListSources: {
      subscribeEvents: (handler) => deps.hub.subscribeGlobal(handler),
      onGap: (listener) => deps.hub.onGap(listener),
      onStreamState: (listener) => deps.hub.onStateChange(listener),
      onWorkspaceChange: (listener) => deps.workspaces.onWorkspaceChange(listener),
      onFriendChange: (listener) => friendChanges.subscribe({ onChange: listener }),
      onConnectionChange: deps.onConnectionChange,
    },
  };
}
