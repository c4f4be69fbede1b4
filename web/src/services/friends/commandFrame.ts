import { utf8Length } from "./canonicalJson";
import { isPlainObject } from "./protocolError";
import {
  inviteToken,
  isAccountId,
  isConversationAddress,
  isIdentifier,
  isMainlandMobile,
  isRecipient,
  isUuid,
} from "./scalars";
import { FriendServiceError } from "./serviceError";

// The closed table of friend commands and the rules each parameter must meet before anything
// reaches the daemon. A frame that passes is rebuilt from the normalised values only.

export const FRIEND_OPERATIONS = {
  "human.begin": ["purpose", "target"],
  "human.verify": ["purpose", "target", "id", "x"],
  "invite.phone": ["phone", "humanProof"],
  list: ["cursor", "limit"],
  search: ["vaskId", "phone", "cursor", "limit"],
  show: ["peer"],
  add: ["invite"],
  remove: ["peer"],
  remark: ["peer", "name"],
  block: ["peer"],
  unblock: ["peer"],
  "blocked.list": ["cursor", "limit"],
  "requests.list": ["direction", "cursor", "limit"],
  "requests.accept": ["id"],
  "requests.decline": ["id"],
  "requests.withdraw": ["id"],
  "invite.create": [],
  "invite.list": ["cursor", "limit"],
  "invite.revoke": ["id"],
  "notifications.list": ["cursor", "limit", "unread"],
  "notifications.unread-count": [],
  "notifications.read": ["id"],
  "notifications.read-all": ["through"],
  "devices.list": ["peer"],
  "devices.register": [],
  "devices.revoke": ["device"],
  send: ["to", "text", "idempotencyKey", "sourceSessionId"],
  reply: ["request", "text", "idempotencyKey", "sourceSessionId"],
  status: ["request"],
  "inbox.list": ["limit"],
  "outbox.list": ["limit"],
  sync: [],
  doctor: [],
  "permissions.show": [],
  "conversations.list": ["before", "limit"],
  "messages.list": ["conversation", "before", "after", "around", "limit"],
  "messages.read": ["conversation", "throughSeq"],
  "messages.read-all": ["throughSeq", "through"],
  "events.sync": ["cursor"],
} as const satisfies Record<string, readonly string[]>;

export type FriendOperation = keyof typeof FRIEND_OPERATIONS;

export interface FriendCommandFrame {
  operation: FriendOperation;
  params: Record<string, unknown>;
}

const PURPOSES = ["friend.phone", "friend.share.code", "friend.share.finish"];
const REQUIRED = [
  "peer",
  "id",
  "invite",
  "name",
  "through",
  "device",
  "to",
  "text",
  "request",
  "conversation",
  "throughSeq",
];
const SEGMENTED_CURSOR = /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/;
const ACCOUNT_CURSOR_OPERATIONS = new Set(["list", "search", "blocked.list"]);
const SEGMENTED_CURSOR_OPERATIONS = new Set(["notifications.list", "events.sync"]);
const CONTROL = /[\u0000-\u001f\u007f]/;
const MAX_TEXT_BYTES = 15_000;

class Refused extends Error {}

const refuse = (): never => {
  throw new Refused();
};

const integer = (value: unknown, min: number, max = Number.MAX_SAFE_INTEGER): number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= min && value <= max ? value : refuse();

const matching = (ok: (value: unknown) => boolean) => (value: unknown) => (ok(value) ? value : refuse());

/** Not blank, at most 128 characters, no control character; kept trimmed. */
function shortText(value: unknown): string {
  if (typeof value !== "string" || CONTROL.test(value)) return refuse();
  const trimmed = value.trim();
  return trimmed !== "" && trimmed.length <= 128 ? trimmed : refuse();
}

function segmentedCursor(value: unknown): string {
  return typeof value === "string" && value.length <= 4_096 && SEGMENTED_CURSOR.test(value) ? value : refuse();
}

const RULES: Record<string, (value: unknown, operation: string) => unknown> = {
  purpose: matching((v) => PURPOSES.includes(v as string)),
  x: (v) => integer(v, 0, 272),
  humanProof: matching(isUuid),
  id: matching(isUuid),
  peer: matching(isAccountId),
  text: (v) => {
    if (typeof v !== "string" || v.trim() === "") return refuse();
    const bytes = utf8Length(v);
    return bytes !== null && bytes <= MAX_TEXT_BYTES ? v : refuse();
  },
  to: matching(isRecipient),
  conversation: matching(isConversationAddress),
  before: (v) => integer(v, 1),
  after: (v) => integer(v, 1),
  around: (v) => integer(v, 1),
  throughSeq: (v) => integer(v, 0),
  request: matching(isIdentifier),
  idempotencyKey: matching(isIdentifier),
  sourceSessionId: matching(isIdentifier),
  device: matching(isIdentifier),
  through: segmentedCursor,
  cursor: (v, operation) =>
    SEGMENTED_CURSOR_OPERATIONS.has(operation)
      ? segmentedCursor(v)
      : ACCOUNT_CURSOR_OPERATIONS.has(operation)
        ? matching(isAccountId)(v)
        : matching(isUuid)(v),
  limit: (v) => integer(v, 1, 100),
  unread: matching((v) => v === "true"),
  invite: (v) => inviteToken(v) ?? refuse(),
  direction: matching((v) => v === "incoming" || v === "outgoing"),
  name: (v) => {
    if (typeof v !== "string" || CONTROL.test(v)) return refuse();
    const trimmed = v.trim();
    return [...trimmed].length <= 50 ? trimmed : refuse();
  },
};

function holds(operation: string, p: Record<string, unknown>): boolean {
  const has = (key: string) => p[key] !== undefined;
  switch (operation) {
    case "human.begin":
    case "human.verify": {
      if (!has("purpose") || !has("target")) return false;
      if (operation === "human.verify" && (!has("id") || !has("x"))) return false;
      return p.purpose === "friend.phone" ? isMainlandMobile(p.target) : isUuid(p.target);
    }
    case "invite.phone":
      return isMainlandMobile(p.phone) && has("humanProof");
    case "search":
      return has("vaskId") !== has("phone");
    case "messages.list":
      return ["before", "after", "around"].filter(has).length <= 1;
    default:
      return true;
  }
}

/** The frame with only normalised parameters, or the service error "invalid_request". */
export function checkFriendCommand(value: unknown): FriendCommandFrame {
  try {
    if (!isPlainObject(value)) return refuse();
    const keys = Reflect.ownKeys(value);
    if (keys.length !== 2 || !Object.hasOwn(value, "operation") || !Object.hasOwn(value, "params")) return refuse();
    const { operation, params } = value;
    if (typeof operation !== "string" || !Object.hasOwn(FRIEND_OPERATIONS, operation) || !isPlainObject(params))
      return refuse();
    const allowed: readonly string[] = FRIEND_OPERATIONS[operation as FriendOperation];
    const out: Record<string, unknown> = {};
    for (const key of Reflect.ownKeys(params)) {
      if (typeof key !== "string" || !allowed.includes(key)) return refuse();
      if (params[key] === undefined) continue; // as JSON would send it: absent
      const rule = RULES[key] ?? shortText;
      out[key] = rule(params[key], operation);
    }
    for (const key of allowed)
      if (REQUIRED.includes(key) && out[key] === undefined && !(operation === "devices.list" && key === "peer"))
        return refuse();
    if (!holds(operation, out)) return refuse();
    return { operation: operation as FriendOperation, params: out };
  } catch (error) {
    if (error instanceof Refused) throw new FriendServiceError("invalid_request", 400);
    throw error;
  }
}
