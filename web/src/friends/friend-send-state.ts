import { createRoot } from "solid-js";
import { cloudIdentityGeneration, friendOwnerId, onCloudIdentityChange } from "../auth/cloudIdentity";
import { accountApiBaseUrl } from "../native/runtime";
import { friendClient } from "../services/friends/pageFriendClient";
import { systemClock } from "../shared/clock";
import { friendErrorKey } from "./friendErrorText";
import { createPendingStore } from "./pendingStore";
import { createFriendSendState } from "./sendQueue";

// The page's send queue, loaded on demand by the friends workspace and the unread counter: one
// instance for the page's lifetime, talking to the daemon through the page's friend client. Tests
// make their own with createFriendSendState.

const state = createRoot(() =>
  createFriendSendState({
    clock: systemClock,
    store: createPendingStore(),
    owner: { owner: friendOwnerId, revision: cloudIdentityGeneration, onChange: onCloudIdentityChange },
    accountServiceUrl: accountApiBaseUrl,
    fetchPendingKey: () => friendClient.reception("pending-key"),
    receptionSend: (body) => friendClient.reception("send", body),
    command: (operation, params) => friendClient.command(operation, params),
    errorTextKey: friendErrorKey,
  }),
);

export const {
  friendSendQueue,
  localFriendSends,
  setLocalFriendSends,
  pendingStorageError,
  setPendingStorageError,
  configurePendingStorage,
  restoreFriendSends,
} = state;
