import { createRoot } from "solid-js";
import { accountApiBaseUrl } from "../../native/runtime";
import { copyText, openWithSystem } from "../../native/operations";
import { webStorage } from "../../native/storage";
import { friendClient, pageFriendOwner } from "../../services/friends/pageFriendClient";
import { systemClock } from "../../shared/clock";
import { openFileInput } from "../FileComposerBar";
import * as sends from "../friend-send-state";
import { friendErrorKey } from "../friendErrorText";
import { humanCheck } from "../humanCheck";
import { createPageFileComposer, createPageFriendFiles } from "../pageAttachments";
import { createShareVerification } from "../shareVerification";
import { createFriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import { createReceptionPolicy } from "./receptionPolicy";

// The page's one friends workspace, made when the workspace's script first loads and kept for the
// page's lifetime: its state, drafts and snapshot survive closing and reopening the pane.

let fileInput: HTMLInputElement | undefined;
/** The composer's hidden file input, which the browser picker opens where there is no shell. */
export const bindFileInput = (input: HTMLInputElement) => (fileInput = input);

export const pageWorkspace = createRoot(() => {
  const store = createFriendsWorkspaceStore({
    client: friendClient,
    owner: pageFriendOwner,
    clock: systemClock,
    storage: webStorage,
    accountServiceUrl: accountApiBaseUrl,
    sends,
    errorKey: friendErrorKey,
    createFiles: (inputs) =>
      createPageFileComposer({ ...inputs, openBrowserPicker: (accept) => openFileInput(fileInput, accept) }),
    humanCheck: (purpose, target) => humanCheck(purpose, target),
    copyText: async (text) => (await copyText(text)) !== undefined,
    attention: () => ({ visible: document.visibilityState === "visible", focused: document.hasFocus() }),
  });
  const share = createShareVerification({
    beginShare: (body) => store.beginShare(body),
    shareStatus: (id) => store.shareStatus(id),
    open: openWithSystem,
    copy: async (text) => (await copyText(text)) !== undefined,
    clock: systemClock,
    errorKey: friendErrorKey,
    completed: async () => {
      await store.reloadOwnDevices();
      await store.refresh(false);
    },
    abandoned: () => store.reloadOwnDevices(),
  });
  pageFriendOwner.onChange(() => share.stop());
  const policy = createReceptionPolicy({
    load: () => friendClient.reception("policy"),
    save: (body) => friendClient.reception("policy", body),
    ownerRevision: pageFriendOwner.revision,
    onOwnerChange: pageFriendOwner.onChange,
  });
  return { store, share, policy, files: createPageFriendFiles() };
});

/** The signed-in friend identity the workspace belongs to. */
export const workspaceOwner = pageFriendOwner;

/** The peer menu's friend service commands. */
export const peerCommand = (operation: string, params: Record<string, unknown>) =>
  friendClient.command(operation, params);
