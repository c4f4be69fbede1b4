import { isAccountId } from "../services/friends/scalars";

// A builtin pane is opened by a page event that anything in the page can dispatch, so its detail is
// taken only in its one exact shape: a stray key or a peer that is no account id means the event
// was not meant for us.

export interface FriendsPaneAction {
  action: "friends";
  peerId?: string;
}

const BUILTIN_PANES = new Set(["friends"]);
const KEYS = new Set(["action", "peerId"]);

export function acceptPaneAction(value: unknown): FriendsPaneAction | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (Object.keys(record).some((key) => !KEYS.has(key))) return null;
  if (typeof record.action !== "string" || !BUILTIN_PANES.has(record.action)) return null;
  if (!("peerId" in record)) return { action: "friends" };
  return isAccountId(record.peerId) ? { action: "friends", peerId: record.peerId } : null;
}
