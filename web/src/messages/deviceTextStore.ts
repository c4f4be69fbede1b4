import { createSignal } from "solid-js";
import type { Clock } from "../shared/clock";
import type { FriendsPageKey } from "./friendsPageTexts";
import { type FriendPorts, guarded } from "./friendPorts";
import { createIdempotencyKeeper } from "./idempotency";

// Plain text between this device and a friend's shared device: the received and sent lists kept in
// step with the friend service, the friend and device choice, replies, and sends that are never
// doubled by a retry.

export const SYNC_EVERY_MS = 15_000;
export const TEXT_MAX = 15_000;

export interface FriendEntry {
  userId: string;
  nickname?: string;
  remark?: string;
  vaskId?: string;
  avatar?: string;
}

export interface ReceivedText {
  requestId?: string | null;
  sender?: { accountId?: string; deviceId?: string | null };
  authenticated?: boolean;
  text?: string | null;
  receivedAt?: string;
}

export interface SentText {
  target?: { accountId?: string };
  state?: string;
  text?: string | null;
  createdAt?: string;
  lastError?: string | null;
}

export interface FriendDevice {
  name?: string;
  bundle?: { deviceId?: string };
}

export function friendLabel(f: FriendEntry): string {
  return f.remark?.trim() || f.nickname || f.vaskId || f.userId;
}

export function deviceId(d: FriendDevice): string {
  return d.bundle?.deviceId ?? "";
}

/** Received texts for a friend choice: theirs, and every unauthenticated one (it might be anyone's). */
export function receivedFor(items: readonly ReceivedText[], friend: string | null): ReceivedText[] {
  return items.filter((m) => !friend || m.authenticated !== true || m.sender?.accountId === friend);
}

export function sentStatusKey(state: string | undefined): FriendsPageKey {
  switch (state) {
    case "delivered":
      return "messageDelivered";
    case "rejected":
      return "messageRejected";
    case "revoked":
      return "messageRevoked";
    case "expired":
      return "expired";
    case "queued":
    case "leased":
      return "messageQueued";
    default:
      return "messagePending";
  }
}

export interface DeviceTextDeps {
  friends: FriendPorts;
  clock: Clock;
  /** Whether the document is hidden; periodic syncs wait while it is. */
  hidden(): boolean;
  uuid?: () => string;
}

export function createDeviceTextStore(deps: DeviceTextDeps, options: { peer?: string } = {}) {
  const [friendList, setFriendList] = createSignal<FriendEntry[]>([]);
  const [friendsFailed, setFriendsFailed] = createSignal(false);
  const [received, setReceived] = createSignal<ReceivedText[]>([]);
  const [sent, setSent] = createSignal<SentText[]>([]);
  const [syncFailed, setSyncFailed] = createSignal(false);
  const [friend, setFriend] = createSignal<string | null>(options.peer ?? null);
  const [devices, setDevices] = createSignal<FriendDevice[]>([]);
  const [noSharedDevice, setNoSharedDevice] = createSignal(false);
  const [device, setDevice] = createSignal<string | null>(null);
  const [text, setText] = createSignal("");
  const [reply, setReply] = createSignal<ReceivedText | null>(null);
  const [sending, setSending] = createSignal(false);
  const [sendFailed, setSendFailed] = createSignal(false);
  const keys = createIdempotencyKeeper(deps.uuid);
  let generation = 0;
  let choice = 0;
  let waitingReply: ReceivedText | null = null;
  const run = guarded(deps.friends.owner, () => generation);
  const runChoice = guarded(deps.friends.owner, () => `${generation}:${choice}`);

  async function sync(forced: boolean): Promise<void> {
    let failed = false;
    if (forced) {
      const synced = await run(() => deps.friends.command("sync", {}));
      if (!synced.current) return;
      failed = synced.error !== undefined;
    }
    const [inbox, outbox] = await Promise.all([
      run(() => deps.friends.command<{ items?: ReceivedText[] }>("inbox.list", { limit: 50 })),
      run(() => deps.friends.command<{ items?: SentText[] }>("outbox.list", { limit: 50 })),
    ]);
    if (!inbox.current || !outbox.current) return;
    if (inbox.error === undefined) setReceived(inbox.value?.items ?? []);
    if (outbox.error === undefined) setSent(outbox.value?.items ?? []);
    setSyncFailed((forced && failed) || inbox.error !== undefined || outbox.error !== undefined);
  }

  async function chooseFriend(id: string | null): Promise<void> {
    choice += 1;
    setFriend(id);
    setDevices([]);
    setDevice(null);
    setText("");
    setNoSharedDevice(false);
    const keepReply = waitingReply && waitingReply.sender?.accountId === id ? waitingReply : null;
    waitingReply = null;
    setReply(null);
    if (!id) return;
    const result = await runChoice(() =>
      deps.friends.command<{ items?: FriendDevice[] }>("devices.list", { peer: id }),
    );
    if (!result.current) return;
    const list = result.value?.items ?? [];
    setDevices(list);
    if (result.error !== undefined || list.length === 0) {
      setNoSharedDevice(true);
      return;
    }
    const wanted = keepReply?.sender?.deviceId;
    if (keepReply && wanted && list.some((d) => deviceId(d) === wanted)) {
      setDevice(wanted);
      setReply(keepReply);
    } else if (list.length === 1) setDevice(deviceId(list[0]));
  }

  /** Replying to another friend's text switches to that friend first and then picks up the reply. */
  function startReply(message: ReceivedText): void {
    const from = message.sender?.accountId;
    if (!message.authenticated || !message.requestId || !from) return;
    if (from !== friend()) {
      if (options.peer) return;
      waitingReply = message;
      void chooseFriend(from);
      return;
    }
    if (message.sender?.deviceId) setDevice(message.sender.deviceId);
    setReply(message);
  }

  const canSend = () => !!friend() && !!device() && text().trim() !== "" && !sending();

  async function send(): Promise<void> {
    if (!canSend()) return;
    const destination = `${friend()}/${device()}`;
    const words = text();
    const answering = reply();
    const idempotencyKey = keys.keyFor({ destination, text: words, request: answering?.requestId ?? null });
    setSending(true);
    setSendFailed(false);
    const result = await run(() =>
      answering
        ? deps.friends.command("reply", { request: answering.requestId, text: words, idempotencyKey })
        : deps.friends.command("send", { to: destination, text: words, idempotencyKey }),
    );
    setSending(false);
    if (!result.current) return;
    if (result.error !== undefined) {
      setSendFailed(true);
      return;
    }
    setText("");
    setReply(null);
    keys.clear();
    await sync(false);
  }

  let timer: unknown;
  function start(): Promise<void> {
    timer = deps.clock.setInterval(() => {
      if (!deps.hidden()) void sync(false);
    }, SYNC_EVERY_MS);
    return open();
  }

  async function open(): Promise<void> {
    const list = run(() => deps.friends.command<{ items?: FriendEntry[] }>("list", { limit: 100 }));
    const chosen = friend();
    await Promise.all([
      list.then((r) => {
        if (!r.current) return;
        setFriendsFailed(r.error !== undefined);
        if (r.error === undefined) setFriendList(r.value?.items ?? []);
      }),
      sync(true),
      chosen ? chooseFriend(chosen) : Promise.resolve(),
    ]);
  }

  function stop(): void {
    if (timer !== undefined) deps.clock.clearInterval(timer);
    timer = undefined;
  }

  /** Another account: every list and choice is emptied and read again. */
  function reset(): Promise<void> {
    generation += 1;
    waitingReply = null;
    setFriendList([]);
    setReceived([]);
    setSent([]);
    setDevices([]);
    setDevice(null);
    setText("");
    setReply(null);
    setFriend(options.peer ?? null);
    keys.clear();
    return open();
  }

  return {
    friendList,
    friendsFailed,
    received: () => receivedFor(received(), friend()),
    sent: () => sent().filter((m) => !friend() || m.target?.accountId === friend()),
    syncFailed,
    friend,
    devices,
    noSharedDevice,
    device,
    text,
    reply,
    sending,
    sendFailed,
    canSend,
    fixedPeer: options.peer ?? null,
    setText: (value: string) => setText(value.slice(0, TEXT_MAX)),
    setDevice,
    cancelReply: () => setReply(null),
    chooseFriend,
    startReply,
    send,
    sync,
    start,
    stop,
    reset,
  };
}

export type DeviceTextStore = ReturnType<typeof createDeviceTextStore>;
