import { cloudIdentityGeneration, friendOwnerId, onCloudIdentityChange } from "../../auth/cloudIdentity";
import { daemonBaseUrl } from "../../native/runtime";
import { daemonFetch } from "../daemon/client";
import { createFriendClient } from "./client";

/** The page's friend client: the signed-in cloud identity is the owner, the daemon its transport. */
export const friendClient = createFriendClient({
  owner: { owner: friendOwnerId, revision: cloudIdentityGeneration, onChange: onCloudIdentityChange },
  baseUrl: daemonBaseUrl,
  fetch: daemonFetch,
});
