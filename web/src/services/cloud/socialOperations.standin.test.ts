import { beforeAll, describe, expect, it } from "vitest";
import { signInAtStandin, useDesktopInfo, useStandin } from "../../test-support/standin";
import { cloudOperations as ops } from "./operations";

// The social graph's account-service rows through the gateway against the stand-in account service,
// signed in on the stand-in daemon that mints the cloud token: what each sends and what comes back.
// The rows run in order and build on each other (the stand-in keeps its data).

const daemon = useStandin("daemon");
const account = useStandin("account");

useDesktopInfo(() => ({ daemonUrl: daemon.url, accountBaseUrl: account.url }));
beforeAll(() => signInAtStandin(daemon.url, "1000042"));

const sent = () => account.role.service.log.map((r) => `${r.method} ${r.path}`);
type Json = Record<string, any>;

describe("social graph operations through the gateway", () => {
  let invite: Json = {};
  let incomingRequest = "";
  let card = "";

  const rows: Array<[string, () => Promise<unknown>, string, (answer: any) => void]> = [
    [
      "searchUsers makes stored avatars absolute",
      () => ops.searchUsers("mia", "nickname"),
      "GET /api/v1/user/search",
      (a) =>
        expect(a.items.map((u: Json) => [u.user_id, u.avatar])).toEqual([
          ["20005", `${account.url}/api/v1/public/users/20005/avatar`],
        ]),
    ],
    [
      "getNotifications",
      () => ops.getNotifications(0, 20),
      "GET /api/v1/user/notifications",
      (a) => expect(a.items.map((n: Json) => n.type)).toContain("follow_request"),
    ],
    [
      "getFollowRequests",
      async () => {
        const answer = await ops.getFollowRequests("incoming");
        incomingRequest = answer.items[0].id;
        return answer;
      },
      "GET /api/v1/user/follow-requests",
      (a) => expect(a.items.map((r: Json) => r.requester.user_id)).toEqual(["20005"]),
    ],
    [
      "declineFollowRequest",
      () => ops.declineFollowRequest(incomingRequest),
      "POST /api/v1/user/follow-requests/20005-1000042/decline",
      () => {},
    ],
    [
      "approveFollowRequest of a request already declined fails with the service's text",
      () => ops.approveFollowRequest(incomingRequest).catch((e: Error) => e.message),
      "POST /api/v1/user/follow-requests/20005-1000042/approve",
      (a) => expect(a).toBe("关注申请不存在"),
    ],
    [
      "follow asks a private account",
      () => ops.follow("20004"),
      "POST /api/v1/user/follow",
      (a) => expect(a.requested).toBe(true),
    ],
    [
      "withdrawFollowRequest",
      () => ops.withdrawFollowRequest("1000042-20004"),
      "DELETE /api/v1/user/follow-requests/1000042-20004",
      () => expect(account.role.store.requests.has("1000042>20004")).toBe(false),
    ],
    [
      "setRemark shows in the friends list",
      async () => {
        await ops.setRemark("20001", " 小林 ");
        return ops.getRelationships("friends", 0, 100);
      },
      "GET /api/v1/user/relationships",
      (a) => expect(a.items.map((u: Json) => [u.user_id, u.remark])).toEqual([["20001", "小林"]]),
    ],
    [
      "createInviteLink",
      async () => (invite = await ops.createInviteLink()),
      "POST /api/v1/user/invite-links",
      (a) => expect([typeof a.ticket, a.status]).toEqual(["string", "active"]),
    ],
    [
      "getPublicInviteLink goes without the token",
      () => ops.getPublicInviteLink(invite.id),
      "GET /api/v1/public/invite-links/{invite}",
      (a) => {
        expect(a.inviter.user_id).toBe("1000042");
        expect(account.role.service.log.at(-1)!.token).toBeNull();
      },
    ],
    [
      "claimInviteLink of one's own link is refused",
      () => ops.claimInviteLink(invite.ticket).catch((e: Error) => e.message),
      "POST /api/v1/user/invite-links/claim",
      (a) => expect(a).toBe("不能认领自己的邀请"),
    ],
    ["revokeInviteLink", () => ops.revokeInviteLink(invite.id), "DELETE /api/v1/user/invite-links/{invite}", () => {}],
    [
      "blockUser then getBlocks",
      async () => {
        await ops.blockUser("20003");
        return ops.getBlocks();
      },
      "GET /api/v1/user/blocks",
      (a) => expect(a.items.map((u: Json) => u.user_id)).toEqual(["20003"]),
    ],
    ["unblockUser", () => ops.unblockUser("20003"), "DELETE /api/v1/user/block", () => {}],
    [
      "deleteFriend ends the friendship both ways",
      async () => {
        await ops.deleteFriend("20001");
        return ops.getRelationship("20001");
      },
      "GET /api/v1/user/relationship/20001",
      (a) => expect([a.is_friend, a.is_following, a.is_follower]).toEqual([false, false, false]),
    ],
    [
      "dismissCard",
      async () => {
        const items = (await ops.getCardsWith("20001")).items as Json[];
        card = items.find((c) => c.type === "app-invite" && !c.expired)!.id;
        return ops.dismissCard(card);
      },
      "POST /api/v1/user/cards/{card}/dismiss",
      (a) => expect(a.status).toBe("dismissed"),
    ],
  ];

  it.each(rows)("%s", async (_name, run, request, check) => {
    check(await run());
    const expected = request.replace("{invite}", invite.id).replace("{card}", card);
    expect(sent()).toContain(expected);
  });
});
