import { cloudIdentityGeneration, friendOwnerId, onCloudIdentityChange } from "../../auth/cloudIdentity";
import { daemonBaseUrl } from "../../native/runtime";
import { daemonFetch } from "../daemon/client";
import { type FriendOwnerSource, createFriendClient } from "./client";

/** The signed-in cloud identity, as the friend features follow it. */
export const pageFriendOwner: FriendOwnerSource = {
  owner: friendOwnerId,
  revision: cloudIdentityGeneration,
  onChange: onCloudIdentityChange,
};

/** The page's friend client: the signed-in cloud identity is the owner, the daemon its transport. */
export const friendClient = createFriendClient({
  owner: pageFriendOwner,
  baseUrl: daemonBaseUrl,
  fetch: daemonFetch,
});
