import { friendClient, pageFriendOwner } from "../services/friends/pageFriendClient";
import type { HumanCheckDeps } from "./FriendHumanCheck";

const pageDeps: HumanCheckDeps = {
  command: (operation, params) => friendClient.command(operation, params),
  owner: pageFriendOwner,
};

/**
 * The slider check before a phone invitation or a share step: a proof (UUID text), or null when the
 * user cancels. The dialog's module is fetched the first time it is needed.
 */
export async function humanCheck(
  purpose: string,
  target: string,
  deps: HumanCheckDeps = pageDeps,
): Promise<string | null> {
  const { openHumanCheck } = await import("./FriendHumanCheck");
  return openHumanCheck(deps, purpose, target);
}
