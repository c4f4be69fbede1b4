import { createRoot } from "solid-js";
import { webStorage } from "../../native/storage";
import { accountApiBaseUrl } from "../../native/runtime";
import { copyText } from "../../native/operations";
import { cloudOperations } from "../../services/cloud/operations";
import { friendClient, pageFriendOwner } from "../../services/friends/pageFriendClient";
import { systemClock } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import type { FriendChangeFeed } from "../../shell/sidebar/friendChangeFeed";
import { configurePendingStorage, friendSendQueue, localFriendSends, restoreFriendSends } from "../friend-send-state";
import { friendErrorKey } from "../friendErrorText";
import { humanCheck } from "../humanCheck";
import { createPageFileComposer } from "../pageAttachments";
import { type FriendsWorkspaceStore, createFriendsWorkspaceStore } from "./friendsWorkspaceStore";
import type { Profile } from "./types";

// The page's one friends workspace. Its state belongs to the page, not to the pane showing it, so
// closing and reopening the pane finds the same conversation, drafts and lists; an owner change
// clears it. Made on first use by the workspace's lazily loaded chunk.

export interface PageWorkspaceOptions {
  /** The window's friend change feed (the sidebar's). */
  changes: FriendChangeFeed;
  /** Whether the workspace's frame is shown. */
  visible(): boolean;
  /** Opens the browser's file input for the composer, accepting these types ("" for any). */
  openBrowserPicker(accept: string): void;
}

let instance: FriendsWorkspaceStore | null = null;

function readProfile(answer: unknown): Profile | null {
  if (!isRecord(answer)) return null;
  const id = answer.id ?? answer.userId ?? answer.user_id;
  if (typeof id !== "string" && typeof id !== "number") return null;
  return {
    id: String(id),
    ...(typeof answer.nickname === "string" ? { nickname: answer.nickname } : {}),
    ...(typeof answer.avatar === "string" ? { avatar: answer.avatar } : {}),
  };
}

export function pageFriendsWorkspace(options: PageWorkspaceOptions): FriendsWorkspaceStore {
  instance ??= createRoot(() =>
    createFriendsWorkspaceStore({
      client: friendClient,
      owner: pageFriendOwner,
      clock: systemClock,
      storage: webStorage,
      accountServiceUrl: accountApiBaseUrl,
      sends: { friendSendQueue, localFriendSends, configurePendingStorage, restoreFriendSends },
      errorKey: friendErrorKey,
      createFiles: (inputs) => createPageFileComposer({ ...inputs, openBrowserPicker: options.openBrowserPicker }),
      fetchProfile: async () => readProfile(await cloudOperations.getProfile()),
      humanCheck: (purpose, target) => humanCheck(purpose, target),
      copyText: async (text) => (await copyText(text)) !== undefined,
      changes: options.changes,
      events: window,
      attention: () => ({
        visible: options.visible() && document.visibilityState === "visible",
        focused: document.hasFocus(),
      }),
    }),
  );
  return instance;
}
