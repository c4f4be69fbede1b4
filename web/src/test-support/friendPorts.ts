import { createFriendClient } from "../services/friends/client";
import type { FriendPorts } from "../messages/friendPorts";
import { signInAtStandin } from "./standin";

/** The friend service of a stand-in daemon at `url` for `account`, already signed in there. */
export async function signedInFriendPorts(url: string, account: string): Promise<FriendPorts> {
  await signInAtStandin(url, account);
  const owner = { owner: () => account, revision: () => 1, onChange: () => () => undefined };
  const client = createFriendClient({ owner, baseUrl: () => url, fetch: (u, init) => fetch(u, init) });
  return { command: client.command, manual: client.manual, owner } as FriendPorts;
}
