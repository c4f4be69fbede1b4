import { createHash, randomBytes, randomUUID } from "node:crypto";
import path from "node:path";
import { Persisted } from "../persist.js";
import { defaultNickname } from "../signing.js";
import { SEEDED } from "./accountStore.js";
import { type DeviceCard, issueCard } from "./friendCards.js";
import { FriendFiles } from "./friendFiles.js";
import { drawChallenge } from "./friendHuman.js";

// The friend service's world: every account, friendship, request, invitation, block, notification,
// device and message that the daemons of one stand-in process share. Each daemon listener is one
// desktop (its own sign-in and device) looking into this world as its signed-in account, so two
// desktops signed in as two accounts talk to each other. Kept in the data folder when there is one.

export const SEEDED_FRIEND = "20001";
export const SEEDED_DEVICE = "lzx-studio";
const INVITE_TTL_MS = 24 * 3600_000;
const REQUEST_TTL_MS = 7 * 24 * 3600_000;
const SHARE_TTL_MS = 30 * 24 * 3600_000;
export const MAX_FILE_BYTES = 10 * 1024 ** 3;
const RATE_WINDOW_MS = 5_000;
const RATE_LIMIT = 10;
const DEVICE_REPLY_MS = 1_000;

export class FriendError extends Error {
  constructor(
    readonly code: string,
    readonly status = 400,
  ) {
    super(code);
  }
}

export interface FriendUser {
  id: string;
  nickname: string;
  phone: string;
  avatar: string;
}

export interface FriendRequestRecord {
  id: string;
  status: "pending" | "accepted" | "declined" | "withdrawn" | "expired";
  requesterId: string;
  recipientId: string;
  createdAt: number;
  expiresAt: number;
}

export interface InviteRecord {
  id: string;
  ownerId: string;
  token: string;
  createdAt: number;
  expiresAt: number;
  revokedAt: number | null;
  claimedBy: string;
}

export interface NotificationRecord {
  seq: number;
  id: string;
  ownerId: string;
  kind: string;
  read: boolean;
  peerId: string;
  createdAt: number;
}

export interface DeviceShare {
  peer: string;
  createdAt: number;
  validUntil: number;
  /** Set on shares confirmed through the verification page; revoking names the share by them. */
  id?: string;
  revision?: number;
}

export interface DeviceRecord {
  deviceId: string;
  accountId: string;
  name: string;
  card: DeviceCard;
  createdAt: number;
  revokedAt: number | null;
  shares: DeviceShare[];
  /** A device that answers a request by itself (the seeded friend's). */
  autoReply: boolean;
  maxFileBytes: number;
}

/** A person thread between two accounts, or a device thread of one client with one device. */
export type Thread =
  { kind: "person"; a: string; b: string } | { kind: "device"; client: string; owner: string; deviceId: string };

export interface AttachmentRecord {
  fileId: string;
  name: string;
  size: number;
  mime: string;
  sha256: string;
}

export interface MessageRecord {
  seq: number;
  requestId: string;
  thread: string;
  from: string;
  kind: string;
  text: string;
  createdAt: number;
  delivery: "sent" | "delivered";
  state: "pending" | "done";
  idempotencyKey: string | null;
  sourceSessionId: string | null;
  replyTo: string | null;
  attachments: AttachmentRecord[];
  /** Where a reception send asked the device to run it. */
  route?: unknown;
  /** An agent receipt's session and phase, and the agent conversation it came from. */
  agent?: { type: "receipt"; sessionId: string; phase: string };
  routing?: { source: Record<string, string> };
}

interface WorldData {
  users: Record<string, FriendUser>;
  welcomed: string[];
  friendships: string[];
  remarks: Record<string, Record<string, string>>;
  requests: FriendRequestRecord[];
  invites: InviteRecord[];
  blocks: Array<{ by: string; peer: string; createdAt: number }>;
  notifications: NotificationRecord[];
  devices: DeviceRecord[];
  threads: Record<string, Thread>;
  messages: MessageRecord[];
  reads: Record<string, number>;
  idempotency: Record<string, string>;
  files: Record<string, AttachmentRecord>;
  /** Each desktop device's pending-send key (absent in world files written before it existed). */
  pendingKeys?: Record<string, { keyId: string; key: string }>;
  /** Per account: the metadata revision and a digest of what it last counted (absent in older files). */
  metadata?: Record<string, { digest: string; revision: number }>;
  seq: number;
}

export function threadKey(thread: Thread): string {
  return thread.kind === "person"
    ? `person|${[thread.a, thread.b].sort().join("|")}`
    : `device|${thread.client}|${thread.owner}|${thread.deviceId}`;
}

/** The conversation address of a thread as `viewer` names it. */
export function addressOf(thread: Thread, viewer: string): string {
  if (thread.kind === "person") return `person:${thread.a === viewer ? thread.b : thread.a}`;
  const counterpart = viewer === thread.owner ? thread.client : thread.owner;
  return `device:${counterpart}:${thread.owner}:${thread.deviceId}`;
}

export function participants(thread: Thread): string[] {
  return thread.kind === "person" ? [thread.a, thread.b] : [thread.client, thread.owner];
}

/** The thread a viewer's conversation address names, if the viewer takes part in it. */
export function threadOf(address: string, viewer: string): Thread | null {
  const person = /^person:(\d+)$/.exec(address);
  if (person) return { kind: "person", a: viewer, b: person[1] };
  const device = /^device:(\d+):(\d+):([A-Za-z0-9][A-Za-z0-9_-]{0,127})$/.exec(address);
  if (!device) return null;
  const [, counterpart, owner, deviceId] = device;
  if (owner === viewer) return { kind: "device", client: counterpart, owner, deviceId };
  if (counterpart === owner) return { kind: "device", client: viewer, owner, deviceId };
  return null;
}

const pair = (a: string, b: string) => [a, b].sort().join("|");

function phoneFor(id: string): string {
  return `139${id.padStart(8, "0").slice(-8)}`;
}

function inviteToken(): string {
  return randomBytes(32).toString("base64url");
}

type Waiter = { account: string; wake: () => void };

export class FriendWorld {
  readonly realm: string;
  readonly files: FriendFiles;
  private readonly stored: Persisted<WorldData>;
  private readonly revisions = new Map<string, string>();
  private readonly waiters = new Set<Waiter>();
  private readonly sendTimes = new Map<string, number[]>();
  private readonly timers = new Set<NodeJS.Timeout>();

  constructor(options: { dir?: string; realm?: string } = {}) {
    this.realm = options.realm ?? "vask-dev";
    this.files = new FriendFiles(options.dir && path.join(options.dir, "friend-files"));
    this.stored = new Persisted<WorldData>(options.dir && path.join(options.dir, "friend-world.json"), () =>
      this.initial(),
    );
  }

  private initial(): WorldData {
    const users: Record<string, FriendUser> = {};
    for (const [id, nickname] of SEEDED) users[id] = this.freshUser(id, nickname);
    return {
      users,
      welcomed: [],
      friendships: [pair("20001", "20002")],
      remarks: {},
      requests: [],
      invites: [],
      blocks: [],
      notifications: [],
      devices: [],
      threads: {},
      messages: [],
      reads: {},
      idempotency: {},
      files: {},
      seq: 0,
    };
  }

  private freshUser(id: string, nickname: string): FriendUser {
    return { id, nickname, phone: phoneFor(id), avatar: `https://cdn.example/avatars/${id}.png` };
  }

  get data(): WorldData {
    return this.stored.get();
  }

  /** Writes the world out and wakes the change feeds of the accounts it concerns. */
  commit(...accounts: string[]): void {
    this.stored.set(this.data);
    for (const account of new Set(accounts)) this.revisions.set(account, randomUUID());
    for (const waiter of [...this.waiters]) if (accounts.includes(waiter.account)) waiter.wake();
  }

  close(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    for (const waiter of [...this.waiters]) waiter.wake();
  }

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    timer.unref();
    this.timers.add(timer);
  }

  // ---- accounts -------------------------------------------------------------------------------

  user(id: string): FriendUser | undefined {
    return this.data.users[id];
  }

  /**
   * A signed-in account, made on first sight with a friend whose shared device answers, unread
   * messages, an incoming picture and a friend request waiting.
   */
  ensureAccount(id: string, nickname?: string): FriendUser {
    const data = this.data;
    data.users[id] ??= this.freshUser(id, nickname?.trim() || defaultNickname(id));
    if (data.welcomed.includes(id) || SEEDED.some(([seeded]) => seeded === id)) return data.users[id];
    data.welcomed.push(id);
    const now = Date.now();
    for (const friend of [SEEDED_FRIEND, "20002"])
      if (!this.areFriends(id, friend)) data.friendships.push(pair(id, friend));
    const studio = this.ensureDevice(SEEDED_FRIEND, SEEDED_DEVICE, "林知夏的工作室", true);
    studio.shares = studio.shares.filter((s) => s.peer !== id);
    studio.shares.push({ peer: id, createdAt: now, validUntil: now + SHARE_TTL_MS });
    this.notify(SEEDED_FRIEND, "friend.device.shared", id);
    this.notify(id, "friend.device.available", SEEDED_FRIEND);
    const person: Thread = { kind: "person", a: SEEDED_FRIEND, b: id };
    this.post(person, SEEDED_FRIEND, "person.text", "周末一起试试新的工作流？");
    this.post(person, SEEDED_FRIEND, "person.text", "我把工作室那台电脑共享给你了，可以直接让它跑任务。");
    const picture = drawChallenge(136);
    const stored = this.files.put(picture);
    const attachment = { ...stored, name: "晚霞.png", mime: "image/png" };
    data.files[stored.fileId] = attachment;
    this.post(person, SEEDED_FRIEND, "person.text", "", [attachment]);
    this.addRequest("20003", id, now);
    this.commit(id, SEEDED_FRIEND, "20003");
    return data.users[id];
  }

  areFriends(a: string, b: string): boolean {
    return this.data.friendships.includes(pair(a, b));
  }

  friendsOf(id: string): string[] {
    return this.data.friendships
      .map((p) => p.split("|"))
      .filter((p) => p.includes(id))
      .map((p) => (p[0] === id ? p[1] : p[0]));
  }

  befriend(a: string, b: string): void {
    if (!this.areFriends(a, b)) this.data.friendships.push(pair(a, b));
  }

  unfriend(a: string, b: string): void {
    this.data.friendships = this.data.friendships.filter((p) => p !== pair(a, b));
    for (const device of this.data.devices)
      if (device.accountId === a || device.accountId === b)
        device.shares = device.shares.filter((s) => s.peer !== (device.accountId === a ? b : a));
  }

  hasBlocked(by: string, peer: string): boolean {
    return this.data.blocks.some((b) => b.by === by && b.peer === peer);
  }

  remarkOf(owner: string, peer: string): string {
    return this.data.remarks[owner]?.[peer] ?? "";
  }

  addRequest(requesterId: string, recipientId: string, now = Date.now()): FriendRequestRecord {
    const open = this.data.requests.find(
      (r) => r.status === "pending" && r.requesterId === requesterId && r.recipientId === recipientId,
    );
    if (open) return open;
    const request: FriendRequestRecord = {
      id: randomUUID(),
      status: "pending",
      requesterId,
      recipientId,
      createdAt: now,
      expiresAt: now + REQUEST_TTL_MS,
    };
    this.data.requests.push(request);
    this.notify(recipientId, "friend.request.received", requesterId);
    this.notify(requesterId, "friend.request.sent", recipientId);
    return request;
  }

  notify(ownerId: string, kind: string, peerId: string): void {
    this.data.seq += 1;
    this.data.notifications.push({
      seq: this.data.seq,
      id: randomUUID(),
      ownerId,
      kind,
      read: false,
      peerId,
      createdAt: Date.now(),
    });
  }

  // ---- devices ----------------------------------------------------------------------------------

  device(accountId: string, deviceId: string): DeviceRecord | undefined {
    return this.data.devices.find((d) => d.accountId === accountId && d.deviceId === deviceId);
  }

  ensureDevice(accountId: string, deviceId: string, name: string, autoReply = false): DeviceRecord {
    const known = this.device(accountId, deviceId);
    if (known && known.revokedAt === null) return known;
    const device: DeviceRecord = {
      deviceId,
      accountId,
      name,
      card: issueCard(this.realm, accountId, deviceId),
      createdAt: Date.now(),
      revokedAt: null,
      shares: [],
      autoReply,
      maxFileBytes: MAX_FILE_BYTES,
    };
    this.data.devices = this.data.devices.filter((d) => d !== known);
    this.data.devices.push(device);
    return device;
  }

  /** Whether `client` may send to that device: it is their own, or shared with them and still valid. */
  deviceOpenTo(device: DeviceRecord, client: string, now = Date.now()): boolean {
    if (device.revokedAt !== null) return false;
    if (device.accountId === client) return true;
    return (
      this.areFriends(device.accountId, client) && device.shares.some((s) => s.peer === client && s.validUntil > now)
    );
  }

  /**
   * The pending-send key of a desktop device. The daemon keeps it in its key store, so it outlives a
   * restart: the page's sealed waiting messages open again afterwards.
   */
  pendingKey(deviceId: string): { keyId: string; key: string } {
    const keys = (this.data.pendingKeys ??= {});
    if (!keys[deviceId]) {
      keys[deviceId] = { keyId: randomUUID(), key: randomBytes(32).toString("base64url") };
      this.commit();
    }
    return keys[deviceId];
  }

  rotatePendingKey(deviceId: string): { keyId: string; key: string } {
    delete this.data.pendingKeys?.[deviceId];
    return this.pendingKey(deviceId);
  }

  // ---- messages ---------------------------------------------------------------------------------

  thread(key: string): Thread | undefined {
    return this.data.threads[key];
  }

  /** Adds a message to a thread (made on first use); returns it. Does not commit. */
  post(
    thread: Thread,
    from: string,
    kind: string,
    text: string,
    attachments: AttachmentRecord[] = [],
    extra: Partial<MessageRecord> = {},
  ): MessageRecord {
    const key = threadKey(thread);
    this.data.threads[key] ??= thread;
    this.data.seq += 1;
    const message: MessageRecord = {
      seq: this.data.seq,
      requestId: randomUUID(),
      thread: key,
      from,
      kind,
      text,
      createdAt: Date.now(),
      delivery: "sent",
      state: "done",
      idempotencyKey: null,
      sourceSessionId: null,
      replyTo: null,
      attachments,
      ...extra,
    };
    this.data.messages.push(message);
    // The sender has read what they wrote.
    this.markRead(from, key, message.seq);
    return message;
  }

  /**
   * A send from `owner`, as "send", "reply" and a reception send make it: the same idempotency key
   * gives the same message; more than ten sends in five seconds are refused and not kept.
   */
  send(
    owner: string,
    thread: Thread,
    text: string,
    options: {
      idempotencyKey?: string;
      sourceSessionId?: string;
      replyTo?: string;
      attachments?: AttachmentRecord[];
      route?: unknown;
      kind?: string;
    } = {},
    now = Date.now(),
  ): MessageRecord {
    const idem = options.idempotencyKey ? `${owner}|${options.idempotencyKey}` : undefined;
    const earlier = idem ? this.data.idempotency[idem] : undefined;
    if (earlier) {
      const found = this.data.messages.find((m) => m.requestId === earlier);
      if (found) return found;
    }
    const times = (this.sendTimes.get(owner) ?? []).filter((t) => now - t < RATE_WINDOW_MS);
    if (times.length >= RATE_LIMIT) {
      this.sendTimes.set(owner, times);
      throw new FriendError("friend_message_rate_limited", 429);
    }
    times.push(now);
    this.sendTimes.set(owner, times);
    const kind = options.kind ?? (thread.kind === "person" ? "person.text" : "device.request");
    const message = this.post(thread, owner, kind, text, options.attachments ?? [], {
      idempotencyKey: options.idempotencyKey ?? null,
      sourceSessionId: options.sourceSessionId ?? null,
      replyTo: options.replyTo ?? null,
      state: thread.kind === "device" ? "pending" : "done",
      ...(options.route === undefined ? {} : { route: options.route }),
    });
    if (idem) this.data.idempotency[idem] = message.requestId;
    if (thread.kind === "device") {
      const device = this.device(thread.owner, thread.deviceId);
      if (device?.autoReply) this.later(DEVICE_REPLY_MS, () => this.deviceAnswers(thread, message));
    }
    this.commit(...participants(thread));
    return message;
  }

  private deviceAnswers(thread: Thread & { kind: "device" }, request: MessageRecord): void {
    if (request.route !== undefined) return this.agentAnswers(thread, request);
    request.state = "done";
    const gist = request.text.trim().slice(0, 40) || `${request.attachments.length} 个文件`;
    this.post(thread, thread.owner, "device.reply", `已收到：${gist}`, [], { replyTo: request.requestId });
    this.commit(...participants(thread));
  }

  /**
   * A task the device runs as an agent: a receipt for each phase, the last carrying the answer, all
   * from one session of the device (the one the send continues, else a new one).
   */
  private agentAnswers(thread: Thread & { kind: "device" }, request: MessageRecord): void {
    const target = (request.route as { target?: { sessionId?: unknown } } | undefined)?.target;
    const sessionId =
      typeof target?.sessionId === "string" ? target.sessionId : `ses_friend_${request.requestId.slice(0, 8)}`;
    const source = {
      conversationKind: "agent",
      accountId: thread.owner,
      deviceId: thread.deviceId,
      sessionId,
      workspaceId: "ws-studio",
      workspaceName: "工作室",
    };
    const gist = request.text.trim().slice(0, 40) || `${request.attachments.length} 个文件`;
    const phases: Array<[string, string]> = [
      ["received", "已收到任务"],
      ["reviewing", "正在判断这项任务"],
      ["answering", "正在处理"],
      ["completed", `已完成：${gist}`],
    ];
    phases.forEach(([phase, text], i) =>
      this.later(i * DEVICE_REPLY_MS, () => {
        if (phase === "completed") request.state = "done";
        this.post(thread, thread.owner, "agent.receipt", text, [], {
          replyTo: request.requestId,
          agent: { type: "receipt", sessionId, phase },
          routing: { source },
        });
        this.commit(...participants(thread));
      }),
    );
  }

  /** A message from a peer to `to`, as if the peer's desktop had sent it (tests, the seeded friend). */
  messageFromPeer(from: string, to: string, text: string, deviceId?: string): MessageRecord {
    const thread: Thread = deviceId
      ? { kind: "device", client: to, owner: from, deviceId }
      : { kind: "person", a: from, b: to };
    const message = this.post(thread, from, deviceId ? "device.text" : "person.text", text);
    this.commit(from, to);
    return message;
  }

  visibleThreads(viewer: string): Array<[string, Thread]> {
    return Object.entries(this.data.threads).filter(([, t]) => participants(t).includes(viewer));
  }

  messagesOf(key: string): MessageRecord[] {
    return this.data.messages.filter((m) => m.thread === key);
  }

  readThrough(viewer: string, key: string): number {
    return this.data.reads[`${viewer}|${key}`] ?? 0;
  }

  markRead(viewer: string, key: string, seq: number): void {
    const id = `${viewer}|${key}`;
    if ((this.data.reads[id] ?? 0) < seq) this.data.reads[id] = seq;
  }

  unreadIn(viewer: string, key: string): number {
    const through = this.readThrough(viewer, key);
    return this.messagesOf(key).filter((m) => m.from !== viewer && m.seq > through).length;
  }

  unreadTotal(viewer: string): number {
    return this.visibleThreads(viewer).reduce((sum, [key]) => sum + this.unreadIn(viewer, key), 0);
  }

  /** The recipient has listed these messages: what others sent them counts as delivered. */
  delivered(viewer: string, messages: MessageRecord[]): void {
    const senders = new Set<string>();
    for (const m of messages)
      if (m.from !== viewer && m.delivery === "sent") {
        m.delivery = "delivered";
        senders.add(m.from);
      }
    if (senders.size > 0) this.commit(...senders);
  }

  // ---- metadata revision ------------------------------------------------------------------------

  /**
   * A number that grows whenever what the account knows about people and devices changes: friends,
   * their names and remarks, requests either way, blocks, its own devices and their shares, and the
   * devices friends share with it. Messages and notifications leave it alone.
   */
  metadataRevision(account: string, now = Date.now()): number {
    const data = this.data;
    const devices = data.devices
      .filter(
        (d) =>
          d.accountId === account || (d.shares.some((s) => s.peer === account) && this.deviceOpenTo(d, account, now)),
      )
      .map((d) => [
        d.accountId,
        d.deviceId,
        d.name,
        d.revokedAt,
        d.accountId === account ? d.shares : d.shares.filter((s) => s.peer === account).map((s) => s.validUntil),
      ]);
    const view = JSON.stringify([
      this.friendsOf(account)
        .sort()
        .map((id) => [id, data.users[id]?.nickname, data.users[id]?.avatar, this.remarkOf(account, id)]),
      data.requests
        .filter((r) => r.requesterId === account || r.recipientId === account)
        .map((r) => [r.id, r.status, r.expiresAt > now]),
      data.blocks.filter((b) => b.by === account).map((b) => b.peer),
      devices,
    ]);
    const digest = createHash("sha256").update(view).digest("hex");
    const known = (data.metadata ??= {})[account];
    if (known?.digest === digest) return known.revision;
    const revision = (known?.revision ?? 0) + 1;
    data.metadata[account] = { digest, revision };
    this.stored.set(data);
    return revision;
  }

  // ---- the change feed --------------------------------------------------------------------------

  revision(account: string): string {
    let revision = this.revisions.get(account);
    if (!revision) {
      revision = randomUUID();
      this.revisions.set(account, revision);
    }
    return revision;
  }

  /** Resolves once the account's revision differs from `known`, or after `holdMs`, or on abort. */
  waitForChange(account: string, known: string | undefined, holdMs: number, signal?: AbortSignal): Promise<string> {
    if (!known || known !== this.revision(account) || signal?.aborted) return Promise.resolve(this.revision(account));
    return new Promise((resolve) => {
      const waiter: Waiter = {
        account,
        wake: () => {
          this.waiters.delete(waiter);
          clearTimeout(timer);
          signal?.removeEventListener("abort", waiter.wake);
          resolve(this.revision(account));
        },
      };
      const timer = setTimeout(waiter.wake, holdMs);
      timer.unref();
      signal?.addEventListener("abort", waiter.wake);
      this.waiters.add(waiter);
    });
  }
}

export { INVITE_TTL_MS, inviteToken };
