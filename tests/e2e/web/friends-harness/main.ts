// Test-only page: the interface's real friend modules, built from web/src, handed to the browser
// tests. Never part of the shipped interface.
import "../../../../web/src/ui/ui.css";
import { friendOwnerId, updateCloudIdentity } from "../../../../web/src/auth/cloudIdentity";
import { humanCheck } from "../../../../web/src/friends/humanCheck";
import { daemonBaseUrl } from "../../../../web/src/native/runtime";
import { verifyDeviceCard } from "../../../../web/src/services/friends/deviceCard";
import { friendClient } from "../../../../web/src/services/friends/pageFriendClient";

declare global {
  interface Window {
    __friendsHarness: unknown;
  }
}

window.__friendsHarness = {
  /** Takes the daemon's access token as the page's identity, as the sign-in flow would. */
  async signIn() {
    const answer = await fetch(`${daemonBaseUrl()}/auth/token`, { method: "POST", credentials: "omit" });
    const { access_token: token } = (await answer.json()) as { access_token: string };
    updateCloudIdentity(token);
    return friendOwnerId();
  },
  signOut: () => updateCloudIdentity(null),
  command: (operation: string, params?: Record<string, unknown>) => friendClient.command(operation, params),
  humanCheck,
  verifyDeviceCard,
};
