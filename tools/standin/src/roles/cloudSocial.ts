import { HttpError, type Request, type Service } from "../service.js";
import { type AccountStore, CARD_TYPES, type Card } from "./accountStore.js";
import type { CallerOf } from "./cloud.js";

// The account service's public social graph (follows, blocks, presence) and cards between users.

export const ok = (json: unknown) => ({ status: 200, json });

export function input(req: Request): Record<string, unknown> {
  return req.body && typeof req.body === "object" ? (req.body as Record<string, unknown>) : {};
}

/** The other user a request names in `key`: known, and not the caller. */
export function target(store: AccountStore, me: string, value: unknown): string {
  const id = typeof value === "number" ? String(value) : typeof value === "string" ? value.trim() : "";
  if (!id) throw new HttpError(400, "缺少 user_id", "user_id_required");
  const user = store.get(id);
  if (!user) throw new HttpError(404, "用户不存在", "user_not_found");
  if (user.id === me) throw new HttpError(400, "不能对自己执行此操作", "self_not_allowed");
  return user.id;
}

export function page<T>(all: T[], req: Request) {
  const cursor = Math.max(0, Math.floor(Number(req.query.get("cursor") ?? 0)) || 0);
  const limit = Math.min(100, Math.max(1, Math.floor(Number(req.query.get("limit") ?? 20)) || 20));
  const items = all.slice(cursor, cursor + limit);
  const more = cursor + limit < all.length;
  return { items, has_more: more, next_cursor: more ? cursor + limit : null, total: all.length };
}

export function registerSocial(service: Service, store: AccountStore, caller: CallerOf): void {
  const relationship = (me: string, other: string) => ({
    user_id: other,
    is_friend: store.isFriend(me, other),
    is_following: store.isFollowing(me, other),
    is_follower: store.isFollowing(other, me),
    is_blocked: store.hasBlocked(me, other),
    requested: store.requests.has(`${me}>${other}`),
  });

  service
    .route("POST", "/api/v1/user/follow", (req) => {
      const me = caller(req).user.id;
      const other = target(store, me, input(req).user_id);
      if (store.hasBlocked(other, me) || store.hasBlocked(me, other))
        throw new HttpError(403, "无法关注该用户", "blocked");
      if (store.get(other)!.privacy.is_private && !store.isFollowing(me, other)) {
        store.requests.add(`${me}>${other}`);
        return ok({ requested: true, following: false });
      }
      store.follow(me, other);
      return ok({ requested: false, following: true });
    })
    .route("DELETE", "/api/v1/user/follow", (req) => {
      const me = caller(req).user.id;
      store.unfollow(me, target(store, me, input(req).user_id));
      return ok({ ok: true });
    })
    .route("DELETE", "/api/v1/user/follower", (req) => {
      const me = caller(req).user.id;
      store.unfollow(target(store, me, input(req).user_id), me);
      return ok({ ok: true });
    })
    .route("POST", "/api/v1/user/block", (req) => {
      const me = caller(req).user.id;
      store.block(me, target(store, me, input(req).user_id));
      return ok({ ok: true });
    })
    .route("DELETE", "/api/v1/user/block", (req) => {
      const me = caller(req).user.id;
      store.unblock(me, target(store, me, input(req).user_id));
      return ok({ ok: true });
    })
    .route("GET", "/api/v1/user/blocks", (req) => {
      const me = caller(req).user.id;
      return ok(
        page(
          store.blocked(me).map((id) => store.card(id)),
          req,
        ),
      );
    })
    .route("GET", "/api/v1/user/relationships", (req) => {
      const me = caller(req).user.id;
      const asked = req.query.get("type") ?? "following";
      const type =
        ({ follower: "followers", friend: "friends", mutual: "friends" } as Record<string, string>)[asked] ?? asked;
      const lists: Record<string, () => string[]> = {
        following: () => store.following(me),
        followers: () => store.followers(me),
        friends: () => store.friends(me),
      };
      if (!lists[type]) throw new HttpError(400, "type 需为 following、followers 或 friends", "invalid_type");
      const only = req.query.get("target_user_id");
      const ids = lists[type]().filter((id) => !only || id === only);
      return ok(
        page(
          ids.map((id) => ({ ...store.card(id, me), ...relationship(me, id) })),
          req,
        ),
      );
    })
    .route("GET", "/api/v1/user/relationship/:id", (req, { id }) => {
      const me = caller(req).user.id;
      const other = store.get(id);
      if (!other) throw new HttpError(404, "用户不存在", "user_not_found");
      return ok(relationship(me, other.id));
    })
    .route("GET", "/api/v1/user/presence/:id", (req, { id }) => {
      const me = caller(req).user.id;
      const other = store.get(id);
      if (!other) throw new HttpError(404, "用户不存在", "user_not_found");
      const visible =
        other.id === me ||
        (other.privacy.presence_visible === "friends" &&
          store.isFriend(me, other.id) &&
          !store.hasBlocked(other.id, me));
      return ok({ user_id: other.id, visible, online: visible ? other.online : false });
    })
    .route("GET", "/api/v1/user/:id/profile", (req, { id }) => {
      const me = caller(req).user.id;
      const other = store.get(id);
      if (!other || store.hasBlocked(other.id, me)) throw new HttpError(404, "用户不存在", "user_not_found");
      const { ip_country: _c, ip_province: _p, searchable_phone: _s, ...open } = store.profile(other);
      return ok({ ...open, relationship: relationship(me, other.id) });
    });
}

export function registerCards(service: Service, store: AccountStore, caller: CallerOf): void {
  const expired = (card: Card) => card.expiresAt !== undefined && card.expiresAt <= Date.now();
  // Times in seconds, as the service sends them.
  const view = (card: Card, me: string) => ({
    id: card.id,
    type: card.type,
    text: card.text,
    payload: card.payload,
    status: card.status,
    incoming: card.to === me,
    expired: expired(card),
    sender_id: card.from,
    created_at: Math.floor(card.createdAt / 1000),
  });
  const unread = (card: Card, me: string) => card.to === me && card.status === "delivered";
  const mine = (req: Request, id: string, asRecipient: boolean): { card: Card; me: string } => {
    const me = caller(req).user.id;
    const card = store.cards.find((c) => c.id === id && (c.to === me || (!asRecipient && c.from === me)));
    if (!card) throw new HttpError(404, "卡片不存在", "card_not_found");
    return { card, me };
  };
  const answer = ({ card, me }: { card: Card; me: string }, status?: Card["status"]) => {
    if (status) {
      if (card.status !== "delivered" && card.status !== "read")
        throw new HttpError(409, "卡片已处理", "card_already_handled");
      if (expired(card)) throw new HttpError(410, "卡片已过期", "card_expired");
      card.status = status;
    } else if (card.status === "delivered") card.status = "read";
    return ok(view(card, me));
  };

  // Fixed names first: "/cards/:id" would take them otherwise.
  service
    .route("GET", "/api/v1/user/cards/badge", (req) => {
      const me = caller(req).user.id;
      const count = store.cards.filter((c) => unread(c, me)).length;
      return ok({ unread: count, count });
    })
    .route("GET", "/api/v1/user/cards/conversations", (req) => {
      const me = caller(req).user.id;
      const box = req.query.get("box") ?? "all";
      if (!["all", "inbox", "outbox", "friend"].includes(box))
        throw new HttpError(400, "box 需为 all、inbox、outbox 或 friend", "invalid_box");
      const peers = new Map<string, Card[]>();
      for (const card of store.cards) {
        if (card.from !== me && card.to !== me) continue;
        if ((box === "inbox" && card.to !== me) || (box === "outbox" && card.from !== me)) continue;
        const peer = card.from === me ? card.to : card.from;
        if (box === "friend" && !store.isFriend(me, peer)) continue;
        peers.set(peer, [...(peers.get(peer) ?? []), card]);
      }
      const items = [...peers.entries()].map(([peer, cards]) => {
        const last = cards[cards.length - 1];
        return {
          peer_id: peer,
          ...store.card(peer, me),
          last_card: view(last, me),
          unread_count: cards.filter((c) => unread(c, me)).length,
          updated_at: Math.floor(last.createdAt / 1000),
        };
      });
      items.sort(
        (a, b) => b.updated_at - a.updated_at || Number(b.last_card.id.slice(1)) - Number(a.last_card.id.slice(1)),
      );
      return ok({ items });
    })
    .route("GET", "/api/v1/user/cards/with/:id", (req, { id }) => {
      const me = caller(req).user.id;
      const peer = store.get(id);
      if (!peer) throw new HttpError(404, "用户不存在", "user_not_found");
      const items = store.cards
        .filter((c) => (c.from === me && c.to === peer.id) || (c.from === peer.id && c.to === me))
        .map((c) => view(c, me));
      return ok({ peer: store.card(peer.id, me), items });
    })
    .route("POST", "/api/v1/user/cards/read-with", (req) => {
      const me = caller(req).user.id;
      const peer = String(input(req).peer_id ?? "");
      if (!peer) throw new HttpError(400, "缺少 peer_id", "peer_id_required");
      let updated = 0;
      for (const card of store.cards)
        if (card.from === peer && unread(card, me)) {
          card.status = "read";
          updated++;
        }
      return ok({ ok: true, updated });
    })
    .route("POST", "/api/v1/user/cards", (req) => {
      const me = caller(req).user.id;
      const { to, type, text, payload } = input(req);
      const other = target(store, me, to);
      if (typeof type !== "string" || !(CARD_TYPES as readonly string[]).includes(type))
        throw new HttpError(400, "卡片类型无效", "invalid_card_type");
      if (text !== undefined && (typeof text !== "string" || text.length > 2000))
        throw new HttpError(400, "卡片内容过长", "invalid_card_text");
      const recipient = store.get(other)!;
      if (store.hasBlocked(other, me)) throw new HttpError(403, "对方已拒收你的卡片", "blocked");
      if (recipient.privacy.cards_from === "friends" && !store.isFriend(me, other))
        throw new HttpError(403, "对方只接收好友的卡片", "cards_friends_only");
      const object = payload && typeof payload === "object" && !Array.isArray(payload) ? payload : {};
      return ok(view(store.addCard(me, other, type, typeof text === "string" ? text : "", object), me));
    })
    .route("GET", "/api/v1/user/cards/:id", (req, { id }) => {
      const { card, me } = mine(req, id, false);
      return ok(view(card, me));
    })
    .route("POST", "/api/v1/user/cards/:id/read", (req, { id }) => answer(mine(req, id, true)))
    .route("POST", "/api/v1/user/cards/:id/accept", (req, { id }) => answer(mine(req, id, true), "accepted"))
    .route("POST", "/api/v1/user/cards/:id/decline", (req, { id }) => answer(mine(req, id, true), "declined"))
    .route("POST", "/api/v1/user/cards/:id/dismiss", (req, { id }) => answer(mine(req, id, true), "dismissed"));
}
