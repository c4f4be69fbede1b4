import { randomBytes } from "node:crypto";
import { HttpError, type Service } from "../service.js";
import type { AccountStore } from "./accountStore.js";
import type { CallerOf } from "./cloud.js";
import { input, ok, page, target } from "./cloudSocial.js";

// The rest of the account service's social graph: finding people, what happened to the caller
// (notifications), friendships ended or named (remarks), follow requests to private accounts, and
// invite links that make two accounts friends in one step.

const INVITE_TTL_MS = 24 * 3_600_000;
const REMARK_MAX = 32;

interface InviteLink {
  id: string;
  ticket: string;
  owner: string;
  createdAt: number;
  expiresAt: number;
  claimedBy: string | null;
  revoked: boolean;
}

const seconds = (ms: number) => Math.floor(ms / 1000);

export function registerSocialGraph(service: Service, store: AccountStore, caller: CallerOf) {
  const links = new Map<string, InviteLink>();
  const requestSeen = new Map<string, number>();
  const requestAt = (edge: string) => {
    if (!requestSeen.has(edge)) requestSeen.set(edge, Date.now());
    return requestSeen.get(edge)!;
  };
  const requestId = (edge: string) => edge.replace(">", "-");
  /** The pending request `id` names, for the side that may act on it. */
  const request = (id: string, me: string, side: "from" | "to") => {
    const [from, to] = id.split("-");
    const edge = `${from}>${to}`;
    if (!store.requests.has(edge) || (side === "to" ? to : from) !== me)
      throw new HttpError(404, "关注申请不存在", "follow_request_not_found");
    return { from, to, edge };
  };
  const linkView = (link: InviteLink) => ({
    id: link.id,
    inviter: store.card(link.owner),
    created_at: seconds(link.createdAt),
    expires_at: seconds(link.expiresAt),
    status: link.revoked ? "revoked" : link.claimedBy ? "claimed" : link.expiresAt <= Date.now() ? "expired" : "active",
  });

  service
    .route("GET", "/api/v1/user/search", (req) => {
      const me = caller(req).user.id;
      const q = (req.query.get("q") ?? "").trim().toLowerCase();
      if (!q) throw new HttpError(400, "缺少搜索内容", "query_required");
      const type = req.query.get("type") ?? "all";
      if (!["all", "vask_id", "nickname"].includes(type))
        throw new HttpError(400, "type 需为 all、vask_id 或 nickname", "invalid_type");
      const ids = ["20001", "20002", "20003", "20004", "20005"].filter((id) => {
        const user = store.get(id)!;
        if (id === me || store.hasBlocked(id, me)) return false;
        const byId = type !== "nickname" && user.privacy.searchable_vask_id && store.card(id).vask_id === q;
        const byName = type !== "vask_id" && user.nickname.toLowerCase().includes(q);
        return byId || byName;
      });
      return ok(
        page(
          ids.map((id) => store.card(id, me)),
          req,
        ),
      );
    })
    .route("GET", "/api/v1/user/notifications", (req) => {
      const me = caller(req).user.id;
      const items = [
        ...[...store.requests]
          .filter((edge) => edge.endsWith(`>${me}`))
          .map((edge) => ({ kind: "follow_request", edge, from: edge.split(">")[0] })),
        ...store.followers(me).map((from) => ({ kind: "follow", edge: `${from}>${me}`, from })),
      ].map(({ kind, edge, from }) => ({
        id: `${kind}:${requestId(edge)}`,
        type: kind,
        user: store.card(from, me),
        created_at: seconds(requestAt(edge)),
      }));
      return ok(page(items, req));
    })
    .route("DELETE", "/api/v1/user/friend", (req) => {
      const me = caller(req).user.id;
      const other = target(store, me, input(req).user_id);
      if (!store.isFriend(me, other)) throw new HttpError(404, "对方不是你的好友", "not_friend");
      store.unfollow(me, other);
      store.unfollow(other, me);
      return ok({ ok: true });
    })
    .route("PUT", "/api/v1/user/remark", (req) => {
      const me = caller(req).user.id;
      const body = input(req);
      const other = target(store, me, body.user_id);
      if (typeof body.remark !== "string" || body.remark.trim().length > REMARK_MAX)
        throw new HttpError(400, `备注最多 ${REMARK_MAX} 个字`, "invalid_remark");
      const remark = body.remark.trim();
      if (remark) store.remarks.set(`${me}>${other}`, remark);
      else store.remarks.delete(`${me}>${other}`);
      return ok({ user_id: other, remark });
    })
    .route("GET", "/api/v1/user/follow-requests", (req) => {
      const me = caller(req).user.id;
      const box = req.query.get("box") ?? "incoming";
      if (box !== "incoming" && box !== "outgoing")
        throw new HttpError(400, "box 需为 incoming 或 outgoing", "invalid_box");
      const items = [...store.requests]
        .filter((edge) => (box === "incoming" ? edge.endsWith(`>${me}`) : edge.startsWith(`${me}>`)))
        .map((edge) => {
          const [from, to] = edge.split(">");
          return {
            id: requestId(edge),
            status: "pending",
            requester: store.card(from, me),
            target: store.card(to, me),
            created_at: seconds(requestAt(edge)),
          };
        });
      return ok({ items });
    })
    .route("POST", "/api/v1/user/follow-requests/:id/approve", (req, { id }) => {
      const { from, to, edge } = request(id, caller(req).user.id, "to");
      store.requests.delete(edge);
      store.follow(from, to);
      return ok({ ok: true });
    })
    .route("POST", "/api/v1/user/follow-requests/:id/decline", (req, { id }) => {
      store.requests.delete(request(id, caller(req).user.id, "to").edge);
      return ok({ ok: true });
    })
    .route("DELETE", "/api/v1/user/follow-requests/:id", (req, { id }) => {
      store.requests.delete(request(id, caller(req).user.id, "from").edge);
      return ok({ ok: true });
    })
    .route("POST", "/api/v1/user/invite-links", (req) => {
      const me = caller(req).user.id;
      const link: InviteLink = {
        id: `il_${randomBytes(6).toString("hex")}`,
        ticket: randomBytes(18).toString("base64url"),
        owner: me,
        createdAt: Date.now(),
        expiresAt: Date.now() + INVITE_TTL_MS,
        claimedBy: null,
        revoked: false,
      };
      links.set(link.id, link);
      return ok({ ...linkView(link), ticket: link.ticket });
    })
    .route("POST", "/api/v1/user/invite-links/claim", (req) => {
      const me = caller(req).user.id;
      const ticket = input(req).ticket;
      const link = [...links.values()].find((l) => typeof ticket === "string" && l.ticket === ticket);
      if (!link) throw new HttpError(404, "邀请链接无效", "invite_not_found");
      if (link.owner === me) throw new HttpError(400, "不能认领自己的邀请", "self_not_allowed");
      if (link.revoked || link.claimedBy || link.expiresAt <= Date.now())
        throw new HttpError(410, "邀请链接已失效", "invite_unavailable");
      link.claimedBy = me;
      store.follow(me, link.owner);
      store.follow(link.owner, me);
      return ok({ ok: true, inviter: store.card(link.owner, me) });
    })
    .route("DELETE", "/api/v1/user/invite-links/:id", (req, { id }) => {
      const link = links.get(id);
      if (!link || link.owner !== caller(req).user.id) throw new HttpError(404, "邀请链接不存在", "invite_not_found");
      link.revoked = true;
      return ok({ ok: true });
    })
    // Shown to whoever opens the link, signed in or not.
    .route("GET", "/api/v1/public/invite-links/:id", (_req, { id }) => {
      const link = links.get(id);
      if (!link) throw new HttpError(404, "邀请链接不存在", "invite_not_found");
      return ok(linkView(link));
    });
  return { links };
}
