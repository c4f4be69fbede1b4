import { randomUUID } from "node:crypto";
import { tokenGuard } from "../local-token.js";
import type { Reply, Request, Service } from "../service.js";
import { connectionModeOf } from "./friendChat.js";
import { attachmentView } from "./friendReception.js";
import { HumanChecks } from "./friendHuman.js";
import {
  FriendError,
  type FriendUser,
  type FriendWorld,
  INVITE_TTL_MS,
  type MessageRecord,
  type Thread,
  addressOf,
  inviteToken,
  participants,
  threadKey,
  threadOf,
} from "./friendWorld.js";

// One desktop's friend service: the routes under "/frends/" that its daemon answers for the account
// signed in there, over the world it shares with the other desktops of this process.

const CHANGES_HOLD_MS = 15_000;
export const OWNER_HEADER = "x-vask-friend-owner";

export interface FriendDesktop {
  world: FriendWorld;
  /** This desktop's device id. */
  deviceId(): string;
  /** The signed-in account a friend request is for; throws a FriendError otherwise. */
  owner(req: Request): string;
  /** Answers `{ok, data}`, or `{ok: false, error: {code}}` for a FriendError. */
  answer(run: () => unknown | Promise<unknown>): Promise<Reply>;
  /** The thread a recipient text names for `me`: a friend, or a device open to `me`. */
  recipient(me: string, to: string): Thread;
}

type Params = Record<string, unknown>;

const text = (p: Params, key: string): string | undefined =>
  typeof p[key] === "string" ? (p[key] as string) : undefined;
const need = (p: Params, key: string): string => {
  const value = text(p, key);
  if (value === undefined || value === "") throw new FriendError("invalid_request");
  return value;
};
const limitOf = (p: Params, fallback = 20) =>
  Number.isInteger(p.limit) && (p.limit as number) >= 1 && (p.limit as number) <= 100 ? (p.limit as number) : fallback;
const byAccount = (a: string, b: string) => (BigInt(a) < BigInt(b) ? -1 : BigInt(a) > BigInt(b) ? 1 : 0);
const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

/** A page of items after `cursor` (the key of the last item of the previous page). */
function page<T>(items: T[], keyOf: (item: T) => string, cursor: string | undefined, limit: number) {
  const start = cursor ? items.findIndex((item) => keyOf(item) === cursor) + 1 : 0;
  const slice = items.slice(start, start + limit);
  const more = start + limit < items.length;
  return { items: slice, nextCursor: more && slice.length ? keyOf(slice[slice.length - 1]) : null };
}

function seqCursor(seq: number, owner: string): string {
  return ["n1", Buffer.from(String(seq)).toString("base64url"), Buffer.from(owner).toString("base64url")].join(".");
}

function cursorSeq(cursor: string | undefined): number {
  if (!cursor) return 0;
  const seq = Number(Buffer.from(cursor.split(".")[1] ?? "", "base64url").toString());
  if (!Number.isSafeInteger(seq)) throw new FriendError("invalid_cursor");
  return seq;
}

export function registerDaemonFriends(
  service: Service,
  env: NodeJS.ProcessEnv,
  world: FriendWorld,
  desktop: { session(): { userId: string; nickname: string } | null; deviceId(): string },
): FriendDesktop {
  const guard = tokenGuard(env, "local_auth_required");
  const human = new HumanChecks();

  const owner = (req: Request): string => {
    guard(req);
    const session = desktop.session();
    const claimed = req.headers[OWNER_HEADER];
    if (!session || typeof claimed !== "string" || claimed !== session.userId)
      throw new FriendError("owner_login_required", 401);
    world.ensureAccount(session.userId, session.nickname);
    return session.userId;
  };

  const answer = async (run: () => unknown): Promise<Reply> => {
    try {
      return { status: 200, json: { ok: true, data: await run() } };
    } catch (error) {
      if (error instanceof FriendError)
        return { status: error.status, json: { ok: false, error: { code: error.code } } };
      throw error;
    }
  };

  const friendRecord = (viewer: string, user: FriendUser) => ({
    userId: user.id,
    nickname: user.nickname,
    remark: world.remarkOf(viewer, user.id),
    vaskId: `vask_${user.id}`,
    avatar: user.avatar,
  });

  const peerFields = (id: string) => ({
    peerId: id,
    peerName: world.user(id)?.nickname ?? "",
    peerVaskId: `vask_${id}`,
  });

  const requestRecord = (r: (typeof world.data.requests)[number]) => ({
    id: r.id,
    status: r.status === "pending" && r.expiresAt <= Date.now() ? "expired" : r.status,
    requesterId: r.requesterId,
    requesterName: world.user(r.requesterId)?.nickname ?? "",
    requesterVaskId: `vask_${r.requesterId}`,
    recipientId: r.recipientId,
    recipientName: world.user(r.recipientId)?.nickname ?? "",
    recipientVaskId: `vask_${r.recipientId}`,
    createdAt: iso(r.createdAt),
    expiresAt: iso(r.expiresAt),
  });

  const inviteRecord = (i: (typeof world.data.invites)[number]) => ({
    id: i.id,
    token: i.token,
    createdAt: iso(i.createdAt),
    expiresAt: iso(i.expiresAt),
    revokedAt: iso(i.revokedAt),
    claimedBy: i.claimedBy,
  });

  const friendOf = (me: string, peer: string): FriendUser => {
    const user = world.user(peer);
    if (!user || !world.areFriends(me, peer)) throw new FriendError("friend_not_found", 404);
    return user;
  };

  const row = (viewer: string, m: MessageRecord) => {
    const thread = world.thread(m.thread)!;
    const conversation = addressOf(thread, viewer);
    return {
      seq: m.seq,
      conversation,
      peer: thread.kind === "person" ? conversation.slice("person:".length) : addressOf(thread, viewer).split(":")[1],
      direction: m.from === viewer ? "out" : "in",
      kind: m.kind,
      requestId: m.requestId,
      text: m.text,
      createdAt: iso(m.createdAt),
      read: m.from === viewer || m.seq <= world.readThrough(viewer, m.thread),
      expiredContent: false,
      eventId: null,
      eventKind: null,
      entityId: null,
      device: thread.kind === "device" ? { accountId: thread.owner, deviceId: thread.deviceId } : null,
      state: m.state,
      delivery: m.delivery,
      execution: null,
      ...attachmentView(world, viewer, m),
      clientRequestKey: m.idempotencyKey,
      replyTo: m.replyTo,
      agent: m.agent ?? null,
      routing: m.routing ?? null,
      // As the device text view reads them: who sent it from which device, and to whom.
      sender: {
        accountId: m.from,
        deviceId: thread.kind === "device" && m.from === thread.owner ? thread.deviceId : null,
      },
      authenticated: true,
      receivedAt: iso(m.createdAt),
      target: { accountId: participants(thread).find((id) => id !== m.from) ?? m.from },
      lastError: null,
    };
  };

  /** The thread a recipient text names for `me`: a friend, or a device open to `me`. */
  const recipient = (me: string, to: string): Thread => {
    const person = /^(\d{1,19})$/.exec(to);
    if (person) {
      friendOf(me, person[1]);
      if (world.hasBlocked(person[1], me)) throw new FriendError("friend_target_unavailable", 409);
      return { kind: "person", a: me, b: person[1] };
    }
    const device = /^(\d{1,19})\/([A-Za-z0-9][A-Za-z0-9_-]{0,127})$/.exec(to);
    if (!device) throw new FriendError("unsupported_conversation_route");
    const record = world.device(device[1], device[2]);
    if (!record || !world.deviceOpenTo(record, me)) throw new FriendError("friend_device_unavailable", 409);
    return { kind: "device", client: me, owner: device[1], deviceId: device[2] };
  };

  const ownRequest = (me: string, id: string) => {
    const r = world.data.requests.find((x) => x.id === id.toLowerCase());
    if (!r || (r.requesterId !== me && r.recipientId !== me)) throw new FriendError("friend_request_not_found", 404);
    if (r.status !== "pending" || r.expiresAt <= Date.now()) throw new FriendError("friend_request_not_pending", 409);
    return r;
  };

  const commands: Record<string, (me: string, p: Params) => unknown> = {
    "human.begin": (_me, p) => human.begin(need(p, "purpose"), need(p, "target")),
    "human.verify": (_me, p) => {
      const proof = human.verify(need(p, "purpose"), need(p, "target"), need(p, "id"), Number(p.x));
      if (!proof) throw new FriendError("human_verification_failed", 403);
      return { proof };
    },
    "invite.phone": (me, p) => {
      const phone = need(p, "phone");
      if (!human.redeem(need(p, "humanProof"), "friend.phone", phone))
        throw new FriendError("human_verification_required", 403);
      const target = Object.values(world.data.users).find((u) => u.phone === phone);
      // The answer is the same whether or not the number belongs to anyone.
      if (target && target.id !== me && !world.areFriends(me, target.id) && !world.hasBlocked(target.id, me)) {
        world.addRequest(me, target.id);
        world.commit(me, target.id);
      }
      return { status: "submitted" };
    },
    list: (me, p) => {
      const friends = world
        .friendsOf(me)
        .sort(byAccount)
        .map((id) => friendRecord(me, world.user(id)!));
      return page(friends, (f) => f.userId, text(p, "cursor"), limitOf(p));
    },
    search: (me, p) => {
      const vaskId = text(p, "vaskId");
      const phone = text(p, "phone");
      const found = world
        .friendsOf(me)
        .sort(byAccount)
        .map((id) => world.user(id)!)
        .filter((u) => (vaskId ? `vask_${u.id}` === vaskId : u.phone === phone))
        .map((u) => friendRecord(me, u));
      return page(found, (f) => f.userId, text(p, "cursor"), limitOf(p));
    },
    show: (me, p) => friendRecord(me, friendOf(me, need(p, "peer"))),
    add: (me, p) => {
      const token = need(p, "invite");
      const invite = world.data.invites.find((i) => i.token === token);
      const now = Date.now();
      if (
        !invite ||
        invite.revokedAt !== null ||
        invite.expiresAt <= now ||
        invite.claimedBy !== "0" ||
        invite.ownerId === me
      )
        throw new FriendError("friend_invite_invalid", 404);
      invite.claimedBy = me;
      if (world.areFriends(me, invite.ownerId)) {
        world.commit(me, invite.ownerId);
        return { status: "already_friends" };
      }
      world.addRequest(me, invite.ownerId, now);
      world.commit(me, invite.ownerId);
      return { status: "pending" };
    },
    remove: (me, p) => {
      const peer = friendOf(me, need(p, "peer")).id;
      world.unfriend(me, peer);
      world.notify(me, "friend.removed", peer);
      world.notify(peer, "friend.removed", me);
      world.commit(me, peer);
      return { removed: true };
    },
    remark: (me, p) => {
      const peer = friendOf(me, need(p, "peer")).id;
      (world.data.remarks[me] ??= {})[peer] = text(p, "name") ?? "";
      world.notify(me, "friend.remark.updated", peer);
      world.commit(me);
      return friendRecord(me, world.user(peer)!);
    },
    block: (me, p) => {
      const peer = need(p, "peer");
      if (!world.user(peer) || peer === me) throw new FriendError("friend_not_found", 404);
      if (!world.hasBlocked(me, peer)) world.data.blocks.push({ by: me, peer, createdAt: Date.now() });
      world.unfriend(me, peer);
      world.commit(me, peer);
      return { blocked: true };
    },
    unblock: (me, p) => {
      const peer = need(p, "peer");
      world.data.blocks = world.data.blocks.filter((b) => !(b.by === me && b.peer === peer));
      world.commit(me);
      return { blocked: false };
    },
    "blocked.list": (me, p) => {
      const items = world.data.blocks
        .filter((b) => b.by === me)
        .sort((a, b) => byAccount(a.peer, b.peer))
        .map((b) => ({ ...peerFields(b.peer), createdAt: iso(b.createdAt) }));
      return page(items, (b) => b.peerId, text(p, "cursor"), limitOf(p));
    },
    "requests.list": (me, p) => {
      const incoming = text(p, "direction") !== "outgoing";
      const items = world.data.requests
        .filter((r) => (incoming ? r.recipientId === me : r.requesterId === me))
        .sort((a, b) => b.createdAt - a.createdAt)
        .map(requestRecord);
      return page(items, (r) => r.id, text(p, "cursor"), limitOf(p));
    },
    "requests.accept": (me, p) => {
      const r = ownRequest(me, need(p, "id"));
      if (r.recipientId !== me) throw new FriendError("friend_request_not_found", 404);
      r.status = "accepted";
      world.befriend(r.requesterId, r.recipientId);
      world.notify(r.requesterId, "friend.request.accepted", me);
      world.commit(r.requesterId, me);
      return requestRecord(r);
    },
    "requests.decline": (me, p) => {
      const r = ownRequest(me, need(p, "id"));
      if (r.recipientId !== me) throw new FriendError("friend_request_not_found", 404);
      r.status = "declined";
      world.notify(r.requesterId, "friend.request.declined", me);
      world.commit(r.requesterId, me);
      return requestRecord(r);
    },
    "requests.withdraw": (me, p) => {
      const r = ownRequest(me, need(p, "id"));
      if (r.requesterId !== me) throw new FriendError("friend_request_not_found", 404);
      r.status = "withdrawn";
      world.notify(r.recipientId, "friend.request.withdrawn", me);
      world.commit(r.recipientId, me);
      return requestRecord(r);
    },
    "invite.create": (me) => {
      const now = Date.now();
      const invite = {
        id: randomUUID(),
        ownerId: me,
        token: inviteToken(),
        createdAt: now,
        expiresAt: now + INVITE_TTL_MS,
        revokedAt: null,
        claimedBy: "0",
      };
      world.data.invites.push(invite);
      world.commit(me);
      return inviteRecord(invite);
    },
    "invite.list": (me, p) => {
      const items = world.data.invites
        .filter((i) => i.ownerId === me)
        .sort((a, b) => b.createdAt - a.createdAt)
        .map(inviteRecord);
      return page(items, (i) => i.id, text(p, "cursor"), limitOf(p));
    },
    "invite.revoke": (me, p) => {
      const id = need(p, "id").toLowerCase();
      const invite = world.data.invites.find((i) => i.id === id && i.ownerId === me);
      if (!invite) throw new FriendError("friend_invite_not_found", 404);
      invite.revokedAt ??= Date.now();
      world.commit(me);
      return inviteRecord(invite);
    },
    "notifications.list": (me, p) => {
      const mine = world.data.notifications.filter((n) => n.ownerId === me).sort((a, b) => b.seq - a.seq);
      const before = cursorSeq(text(p, "cursor"));
      const limit = limitOf(p);
      const listed = mine.filter((n) => (before ? n.seq < before : true) && (p.unread !== "true" || !n.read));
      const items = listed.slice(0, limit);
      return {
        items: items.map((n) => ({
          id: n.id,
          kind: n.kind,
          read: n.read,
          ...peerFields(n.peerId),
          createdAt: iso(n.createdAt),
        })),
        nextCursor: listed.length > limit ? seqCursor(items[items.length - 1].seq, me) : null,
        throughCursor: mine.length ? seqCursor(mine[0].seq, me) : null,
      };
    },
    "notifications.unread-count": (me) => ({
      unreadCount: world.data.notifications.filter((n) => n.ownerId === me && !n.read).length,
    }),
    "notifications.read": (me, p) => {
      const id = need(p, "id").toLowerCase();
      const n = world.data.notifications.find((x) => x.id === id && x.ownerId === me);
      if (!n) throw new FriendError("friend_notification_not_found", 404);
      n.read = true;
      world.commit(me);
      return { read: true };
    },
    "notifications.read-all": (me, p) => {
      const through = cursorSeq(need(p, "through"));
      for (const n of world.data.notifications) if (n.ownerId === me && n.seq <= through) n.read = true;
      world.commit(me);
      return { read: true };
    },
    "devices.list": (me, p) => {
      const peer = text(p, "peer");
      if (peer === undefined || peer === me)
        return {
          items: world.data.devices
            .filter((d) => d.accountId === me)
            .map((d) => ({
              deviceId: d.deviceId,
              name: d.name,
              bundle: d.card,
              revokedAt: iso(d.revokedAt),
              createdAt: iso(d.createdAt),
            })),
        };
      friendOf(me, peer);
      return {
        items: world.data.devices
          .filter((d) => d.accountId === peer && world.deviceOpenTo(d, me))
          .map((d) => ({
            deviceId: d.deviceId,
            name: d.name,
            validUntil: d.shares.find((s) => s.peer === me)!.validUntil,
            reception: { capability: "agent.session" },
            attachments: { maxFileBytes: d.maxFileBytes },
            bundle: d.card,
          })),
      };
    },
    "devices.register": (me) => {
      const d = world.ensureDevice(me, desktop.deviceId(), `Vask Desktop ${desktop.deviceId().slice(-4)}`);
      world.commit(me);
      return {
        deviceId: d.deviceId,
        name: d.name,
        bundle: d.card,
        revokedAt: iso(d.revokedAt),
        createdAt: iso(d.createdAt),
      };
    },
    "devices.revoke": (me, p) => {
      const d = world.device(me, need(p, "device"));
      if (!d) throw new FriendError("friend_device_not_found", 404);
      d.revokedAt ??= Date.now();
      world.commit(me, ...d.shares.map((s) => s.peer));
      return { deviceId: d.deviceId, revokedAt: iso(d.revokedAt) };
    },
    send: (me, p) => {
      const m = world.send(me, recipient(me, need(p, "to")), need(p, "text"), {
        idempotencyKey: text(p, "idempotencyKey"),
        sourceSessionId: text(p, "sourceSessionId"),
      });
      return {
        requestId: m.requestId,
        seq: m.seq,
        conversation: addressOf(world.thread(m.thread)!, me),
        status: m.delivery,
      };
    },
    reply: (me, p) => {
      const request = need(p, "request");
      const original = world.data.messages.find((m) => m.requestId === request);
      const thread = original && world.thread(original.thread);
      if (!original || !thread || !participants(thread).includes(me) || original.from === me)
        throw new FriendError("friend_reply_context_mismatch", 409);
      const m = world.send(me, thread, need(p, "text"), {
        idempotencyKey: text(p, "idempotencyKey"),
        sourceSessionId: text(p, "sourceSessionId"),
        replyTo: request,
        kind: thread.kind === "person" ? "person.text" : "device.text",
      });
      return { requestId: m.requestId, seq: m.seq, conversation: addressOf(thread, me), status: m.delivery };
    },
    status: (me, p) => {
      const m = world.data.messages.find((x) => x.requestId === need(p, "request") && x.from === me);
      if (!m) throw new FriendError("friend_request_not_found", 404);
      return { requestId: m.requestId, state: m.state, delivery: m.delivery };
    },
    "inbox.list": (me, p) => {
      const items = world
        .visibleThreads(me)
        .flatMap(([key]) => world.messagesOf(key))
        .filter((m) => m.from !== me)
        .sort((a, b) => b.seq - a.seq)
        .slice(0, limitOf(p));
      world.delivered(me, items);
      return { items: items.map((m) => row(me, m)) };
    },
    "outbox.list": (me, p) => ({
      items: world
        .visibleThreads(me)
        .flatMap(([key]) => world.messagesOf(key))
        .filter((m) => m.from === me)
        .sort((a, b) => b.seq - a.seq)
        .slice(0, limitOf(p))
        .map((m) => row(me, m)),
    }),
    sync: () => ({ synced: true, at: new Date().toISOString() }),
    doctor: (me) => ({
      ok: true,
      realm: world.realm,
      accountId: me,
      deviceId: desktop.deviceId(),
      registered: !!world.device(me, desktop.deviceId()),
    }),
    "permissions.show": (me) => ({
      grants: world.data.devices
        .filter((d) => d.accountId === me && d.revokedAt === null)
        .flatMap((d) => d.shares.map((s) => ({ deviceId: d.deviceId, peer: s.peer, validUntil: s.validUntil }))),
    }),
    "conversations.list": (me, p) => {
      const before = Number.isSafeInteger(p.before) ? (p.before as number) : Infinity;
      const latest = world
        .visibleThreads(me)
        .map(([key]) => world.messagesOf(key).at(-1))
        .filter((m): m is MessageRecord => !!m && m.seq < before)
        .sort((a, b) => b.seq - a.seq);
      const limit = limitOf(p);
      const items = latest.slice(0, limit);
      world.delivered(
        me,
        world.visibleThreads(me).flatMap(([key]) => world.messagesOf(key)),
      );
      const connections: Record<string, { mode: string }> = {};
      for (const [, t] of world.visibleThreads(me))
        if (t.kind === "device")
          connections[`${t.owner}/${t.deviceId}`] = { mode: connectionModeOf(world, `${t.owner}/${t.deviceId}`) };
      return {
        items: items.map((m) => ({ ...row(me, m), unread: world.unreadIn(me, m.thread) })),
        nextBefore: latest.length > limit ? items[items.length - 1].seq : null,
        through: items[0]?.seq ?? 0,
        unreadCount: world.unreadTotal(me),
        metadataRevision: world.metadataRevision(me),
        connections,
      };
    },
    "messages.list": (me, p) => {
      const thread = threadOf(need(p, "conversation"), me);
      if (!thread) throw new FriendError("invalid_conversation_route");
      const all = world.messagesOf(threadKey(thread)).sort((a, b) => b.seq - a.seq);
      const limit = limitOf(p);
      let items: MessageRecord[];
      if (Number.isSafeInteger(p.before)) items = all.filter((m) => m.seq < (p.before as number)).slice(0, limit);
      else if (Number.isSafeInteger(p.after)) items = all.filter((m) => m.seq > (p.after as number)).slice(-limit);
      else if (Number.isSafeInteger(p.around)) {
        // A position outside what the conversation still holds is refused, as the daemon does.
        const around = p.around as number;
        if (all.length === 0 || around < all[all.length - 1].seq || around > all[0].seq)
          throw new FriendError("invalid_request");
        const at = all.findIndex((m) => m.seq <= (p.around as number));
        const from = Math.max(0, (at < 0 ? all.length : at) - Math.floor(limit / 2));
        items = all.slice(from, from + limit);
      } else items = all.slice(0, limit);
      world.delivered(me, items);
      const oldest = items.at(-1)?.seq;
      const newest = items[0]?.seq;
      return {
        items: items.map((m) => row(me, m)),
        nextBefore: oldest !== undefined && all.some((m) => m.seq < oldest) ? oldest : null,
        nextAfter: newest !== undefined && all.some((m) => m.seq > newest) ? newest : null,
        through: all[0]?.seq ?? 0,
        connection:
          thread.kind === "device" ? { mode: connectionModeOf(world, `${thread.owner}/${thread.deviceId}`) } : null,
      };
    },
    "messages.read": (me, p) => {
      const thread = threadOf(need(p, "conversation"), me);
      if (!thread || !Number.isSafeInteger(p.throughSeq)) throw new FriendError("invalid_request");
      const unread = world.unreadTotal(me);
      world.markRead(me, threadKey(thread), p.throughSeq as number);
      // Only a read that changed something is a change: the workspace reads again after every
      // change it is told of, and would otherwise never stop.
      if (world.unreadTotal(me) !== unread) world.commit(me);
      return { unreadCount: world.unreadTotal(me) };
    },
    "messages.read-all": (me, p) => {
      const through = Number.isSafeInteger(p.throughSeq) ? (p.throughSeq as number) : 0;
      for (const [key] of world.visibleThreads(me)) world.markRead(me, key, through);
      world.commit(me);
      return { unreadCount: world.unreadTotal(me) };
    },
    "events.sync": (me, p) => {
      const after = cursorSeq(text(p, "cursor"));
      const events = world.data.notifications
        .filter((n) => n.ownerId === me && n.seq > after)
        .sort((a, b) => a.seq - b.seq);
      const last = events.at(-1)?.seq ?? after;
      return {
        events: events.map((n) => ({ id: n.id, kind: n.kind, ...peerFields(n.peerId), createdAt: iso(n.createdAt) })),
        throughCursor: seqCursor(last, me),
        nextCursor: null,
      };
    },
  };

  service
    .route("POST", "/frends/command", (req) =>
      answer(() => {
        const me = owner(req);
        const body = req.body as { operation?: unknown; params?: unknown } | undefined;
        const run = typeof body?.operation === "string" ? commands[body.operation] : undefined;
        const params = body?.params ?? {};
        if (!run || typeof params !== "object" || params === null || Array.isArray(params))
          throw new FriendError("invalid_request");
        return run(me, params as Params);
      }),
    )
    .route("POST", "/frends/chat/changes", (req) =>
      answer(async () => {
        const me = owner(req);
        const known = (req.body as { revision?: unknown } | undefined)?.revision;
        return {
          revision: await world.waitForChange(me, typeof known === "string" ? known : undefined, CHANGES_HOLD_MS),
        };
      }),
    )
    .controlRoute("GET", "/__standin/friends/human", () => ({ status: 200, json: human.last }))
    // Who this desktop is in the world: a test reaches another account by its phone number.
    .controlRoute("GET", "/__standin/friends/me", () => {
      const session = desktop.session();
      const user = session ? world.ensureAccount(session.userId, session.nickname) : null;
      return { status: 200, json: user && { accountId: user.id, phone: user.phone, deviceId: desktop.deviceId() } };
    })
    .controlRoute("POST", "/__standin/friends/peer-message", (body) => {
      const { from, to, text: words, deviceId } = (body ?? {}) as Record<string, unknown>;
      const signedIn = desktop.session()?.userId;
      const recipient = typeof to === "string" ? to : signedIn;
      if (typeof from !== "string" || !recipient || typeof words !== "string")
        return { status: 400, json: { ok: false, error: "from, to (or a signed-in desktop) and text are needed" } };
      const m = world.messageFromPeer(from, recipient, words, typeof deviceId === "string" ? deviceId : undefined);
      return { status: 200, json: { ok: true, requestId: m.requestId, seq: m.seq } };
    })
    // A friend command run as any account of the world, as that account's own desktop would run it.
    .controlRoute("POST", "/__standin/friends/command", (body) => {
      const { as, operation, params } = (body ?? {}) as Record<string, unknown>;
      const run = typeof operation === "string" ? commands[operation] : undefined;
      if (typeof as !== "string" || !world.data.users[as] || !run || typeof params !== "object" || params === null)
        return { status: 400, json: { ok: false, error: "as (a known account), operation and params are needed" } };
      return answer(() => run(as, params as Params));
    })
    .controlRoute("POST", "/__standin/friends/rotate-pending-key", () => ({
      status: 200,
      json: { ok: true, keyId: world.rotatePendingKey(desktop.deviceId()).keyId },
    }));

  return { world, deviceId: desktop.deviceId, owner, answer, recipient };
}
