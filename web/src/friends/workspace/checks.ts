import { parseAddress } from "./address";
import {
  type FriendDevice,
  type FriendMessage,
  type OwnDevice,
  type Prepare,
  type Friend,
  GIB,
  TEN_GIB,
} from "./types";

// What the selected conversation allows: sending, running tasks, files and their size. Pure, so the
// tables of cases test them without a service.

const DAY_MS = 86_400_000;

export interface ConversationFacts {
  selected: string | null;
  /** The user's account id from "prepare". */
  me: string | null;
  ready: boolean;
  friends: readonly Friend[];
  ownDevices: readonly OwnDevice[];
  deviceLists: Readonly<Record<string, readonly FriendDevice[]>>;
  messages: readonly FriendMessage[];
  prepare: Prepare | null;
  replying: boolean;
  now: number;
}

type Role = "person" | "own-device" | "owned" | "friend-device" | "other";

function roleOf(f: ConversationFacts): Role | null {
  const address = parseAddress(f.selected);
  if (!address) return null;
  if (address.kind === "person") return "person";
  const isFriend = (id: string) => f.friends.some((friend) => friend.userId === id);
  if (address.owner === f.me && address.peer === f.me) return "own-device";
  if (address.owner === f.me && isFriend(address.peer)) return "owned";
  if (address.owner === address.peer && isFriend(address.peer)) return "friend-device";
  return "other";
}

export function isDeviceConversation(address: string | null): boolean {
  return !!address && address.startsWith("device:");
}

export function peerKnown(f: ConversationFacts): boolean {
  const address = parseAddress(f.selected);
  if (!address) return false;
  return address.peer === f.me || f.friends.some((friend) => friend.userId === address.peer);
}

export function isOwnedConversation(f: ConversationFacts): boolean {
  return roleOf(f) === "owned";
}

function friendDevice(f: ConversationFacts): FriendDevice | undefined {
  const address = parseAddress(f.selected);
  if (!address?.owner) return undefined;
  return f.deviceLists[address.owner]?.find((d) => d.deviceId === address.deviceId);
}

export function canRunTasks(f: ConversationFacts): boolean {
  const role = roleOf(f);
  if (role === "own-device") return true;
  return role === "friend-device" && friendDevice(f)?.reception?.capability === "agent.session";
}

const createdAtMs = (value: unknown): number =>
  typeof value === "number" ? value : typeof value === "string" ? Date.parse(value) : Number.NaN;

/** The newest incoming "device.text" of the last 24 hours, which an owned conversation replies to. */
export function replyableDeviceText(messages: readonly FriendMessage[], now: number): FriendMessage | undefined {
  let newest: FriendMessage | undefined;
  for (const m of messages) {
    if (m.direction !== "in" || m.kind !== "device.text") continue;
    const at = createdAtMs(m.createdAt);
    if (!(at > now - DAY_MS)) continue;
    if (!newest || m.seq > newest.seq) newest = m;
  }
  return newest;
}

export function canSend(f: ConversationFacts): boolean {
  if (!f.prepare?.ready || !f.ready || !f.selected || !peerKnown(f)) return false;
  const address = parseAddress(f.selected)!;
  switch (roleOf(f)) {
    case "person":
      return true;
    case "own-device":
      return f.ownDevices.some((d) => d.deviceId === address.deviceId && !d.revoked);
    case "owned": {
      if (!replyableDeviceText(f.messages, f.now)) return false;
      const device = f.ownDevices.find((d) => d.deviceId === address.deviceId);
      return !!device?.shares.some(
        (s) => s.peer === address.peer && s.localConfirmed && !s.revoked && s.validUntil > f.now,
      );
    }
    case "friend-device": {
      const device = friendDevice(f);
      return !!device && device.validUntil > f.now;
    }
    default:
      return false;
  }
}

/** Whether the daemon takes attachments at all: only with a size it is known to mean. */
export function attachmentsOn(prepare: Prepare | null): boolean {
  if (prepare?.attachments !== true) return false;
  const max = prepare.maxAttachmentBytes;
  return max === undefined || max === GIB || max === TEN_GIB;
}

export function maxFileBytes(f: ConversationFacts): number {
  const base = f.prepare?.maxAttachmentBytes === TEN_GIB ? TEN_GIB : GIB;
  if (roleOf(f) !== "friend-device") return base;
  const limit = friendDevice(f)?.attachments?.maxFileBytes;
  return typeof limit === "number" && Number.isFinite(limit) && limit >= 0 ? Math.min(base, limit) : base;
}

/** "" when files may go with the next send, else the reason key: "unavailable", "reply" or "unshared". */
export function attachmentBlock(f: ConversationFacts): "" | "unavailable" | "reply" | "unshared" {
  if (!attachmentsOn(f.prepare)) return "unavailable";
  if (f.replying) return "reply";
  if (!canSend(f)) return "unshared";
  const role = roleOf(f);
  if (role === "person" || role === "own-device") return "";
  if (role === "friend-device" && friendDevice(f)?.attachments) return "";
  return "unshared";
}
