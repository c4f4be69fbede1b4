// Test-only page: the interface's pending-send, hashing and attachment modules built from web/src,
// the send state loaded on demand as the interface loads it, talking to a stand-in daemon through
// the page's real friend client. Never shipped.
import { cloudIdentityGeneration, friendOwnerId, updateCloudIdentity } from "../../../../web/src/auth/cloudIdentity";
import { hashFile } from "../../../../web/src/friends/hashFile";
import { createPageFileComposer, createPageFriendFiles } from "../../../../web/src/friends/pageAttachments";
import { openSealedRecord, sealIntent, storageScope } from "../../../../web/src/friends/pendingSeal";
import { createPendingStore } from "../../../../web/src/friends/pendingStore";
import { accountApiBaseUrl, daemonBaseUrl } from "../../../../web/src/native/runtime";
import { friendClient } from "../../../../web/src/services/friends/pageFriendClient";

declare global {
  interface Window {
    __friendSends: unknown;
  }
}

window.__friendSends = {
  /** Takes the desktop's signed-in account as the page's identity, as the sign-in flow would. */
  async signIn() {
    const answer = await fetch(`${daemonBaseUrl()}/auth/token`, { method: "POST", credentials: "omit" });
    const { access_token: token } = (await answer.json()) as { access_token: string };
    updateCloudIdentity(token);
    return friendOwnerId();
  },
  ownerRevision: cloudIdentityGeneration,
  scope: () => storageScope(accountApiBaseUrl(), friendOwnerId() ?? ""),
  sealIntent,
  openSealedRecord,
  createPendingStore,
  hashFile,
  sendState: () => import("../../../../web/src/friends/friend-send-state"),
  createPageFileComposer,
  createPageFriendFiles,
  command: (operation: string, params?: Record<string, unknown>) => friendClient.command(operation, params),
};
