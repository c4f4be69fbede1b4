import { systemClock } from "../shared/clock";
import { createAccessTokenStore } from "./accessToken";
import { updateCloudIdentity } from "./cloudIdentity";
import { clearCloudAccessTokenCache } from "../services/cloud/cloudToken";
import { gatewayRequest } from "../services/cloud/gateway";

// The page's one access-token store. Unlike the other stores it is not made by the application root:
// the service clients (the cloud transport, the engine pipeline, the event streams) read it on every
// request, and they are modules, not components, so they cannot reach a context. Everything else
// gets it passed in.

function postAuthExpired(): void {
  const origin = window.location.origin;
  window.postMessage({ type: "authExpired" }, origin && origin !== "null" ? origin : "*");
}

export const accessTokenStore = createAccessTokenStore({
  client: { requestToken: (signal) => gatewayRequest("/auth/token", { method: "POST", signal }) },
  clock: systemClock,
  onExpired: postAuthExpired,
});

// A new token or a sign-out: cloud tokens minted for the old one are dropped first, then the identity
// follows, so every other listener already sees the new one.
accessTokenStore.onSessionChange(() => clearCloudAccessTokenCache());
accessTokenStore.onSessionChange(updateCloudIdentity);
