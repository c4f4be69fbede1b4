import { friendText } from "../friendTexts";
import { deviceDisplayName } from "../deviceName";
import { parseAddress } from "../workspace/address";
import type { Friend, FriendDevice, OwnDevice } from "../workspace/types";

// How people, devices and conversations are named in the workspace.

export interface NameBook {
  /** The user's account id. */
  me: string | null;
  friends: readonly Friend[];
  /** Names learned from friend events, by account. */
  names: Readonly<Record<string, string>>;
  ownDevices: readonly OwnDevice[];
  deviceLists: Readonly<Record<string, readonly FriendDevice[]>>;
  /** "me", or the id of the local device the user views as. */
  viewAs: string;
}

const given = (value: string | undefined) => (value && value.trim() ? value.trim() : null);

export function personName(book: NameBook, account: string): string {
  if (book.me !== null && account === book.me) return friendText("friends.me");
  const friend = book.friends.find((f) => f.userId === account);
  return (
    given(friend?.remark) ??
    given(friend?.nickname) ??
    given(friend?.vaskId) ??
    given(book.names[account]) ??
    friendText("friends.friend")
  );
}

export function deviceName(device: { name?: string; deviceId: string } | undefined, deviceId: string): string {
  return deviceDisplayName(device?.name, deviceId) ?? friendText("friends.device");
}

function findDevice(book: NameBook, owner: string, deviceId: string) {
  return owner === book.me
    ? book.ownDevices.find((d) => d.deviceId === deviceId)
    : book.deviceLists[owner]?.find((d) => d.deviceId === deviceId);
}

export function conversationTitle(book: NameBook, address: string): string {
  const parsed = parseAddress(address);
  if (!parsed) return friendText("friends.friend");
  if (parsed.kind === "person") return personName(book, parsed.peer);
  const owner = parsed.owner!;
  const deviceId = parsed.deviceId!;
  const mine = book.me !== null && owner === book.me;
  if (mine && parsed.peer === book.me) {
    const suffix = friendText("friends.selfChatSuffix");
    return book.viewAs === "me"
      ? `${friendText("friends.me")}.${deviceName(findDevice(book, owner, deviceId), deviceId)}${suffix}`
      : `${friendText("friends.me")}${suffix}`;
  }
  if (mine) return personName(book, parsed.peer);
  return `${personName(book, owner)}.${deviceName(findDevice(book, owner, deviceId), deviceId)}`;
}
