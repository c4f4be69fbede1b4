import { FRIEND_OPERATIONS } from "./commandFrame";

// The six kinds of friend request: where each may go, how long it may take, how much it may answer,
// and which of its requests are reads worth one more try when the daemon's key store is busy.

export type FriendRequestClass = "command" | "chat" | "manual" | "reception" | "file-json" | "file-stream";

const KIB = 1024;
const MIB = 1024 * KIB;

export const READ_OPERATIONS: ReadonlySet<string> = new Set([
  "list",
  "search",
  "show",
  "blocked.list",
  "requests.list",
  "invite.list",
  "notifications.list",
  "notifications.unread-count",
  "devices.list",
  "permissions.show",
  "conversations.list",
  "messages.list",
  "events.sync",
  "inbox.list",
  "outbox.list",
  "status",
  "doctor",
] satisfies Array<keyof typeof FRIEND_OPERATIONS>);

const STATUS_PATH = "status/[0-9A-Fa-f-]{36}";
const CHAT = new RegExp(
  `^/frends/chat/(prepare|me|changes|device/name|share/begin|share/revoke|share/${STATUS_PATH})$`,
);
const MANUAL = new RegExp(`^/frends/manual/(begin|current|revoke|${STATUS_PATH})$`);
const RECEPTION =
  /^\/frends\/reception\/(send|view|jobs|policy|models|devices|execution-catalog|connection\/open|pending-key|storage|storage\/clear)$/;
// Block indices run to 327,679 for a 10 GiB file, so six digits rather than five.
const FILE_JSON =
  /^\/frends\/reception\/(files\/(download|download-cancel|inspect|save|local|cancel|retry)|uploads\/(begin|status|finish)|uploads\/[A-Za-z0-9_-]{1,128}\/block\/[0-9]{1,6})$/;
export const FILE_STREAM_PATH = "/frends/reception/files/content";
export const COMMAND_PATH = "/frends/command";

export interface ClassRules {
  /** The route's own name under its prefix, when the path is one of the class. */
  route(path: string): string | null;
  timeoutMs(route: string, body: unknown): number;
  replyLimit(route: string): number;
  /** Whether a refused request of this class is answered 409 rather than 400. */
  fileClass: boolean;
  busyCodes: readonly string[];
  busyRetried(route: string, method: string, body: unknown): boolean;
}

const match = (pattern: RegExp, prefix: string) => (path: string) =>
  pattern.test(path) ? path.slice(prefix.length) : null;
const KEY_STORE_BUSY = ["friend_key_store_busy"];

export const CLASS_RULES: Record<FriendRequestClass, ClassRules> = {
  command: {
    route: (path) => (path === COMMAND_PATH ? "command" : null),
    timeoutMs: () => 20_000,
    replyLimit: () => 2 * MIB,
    fileClass: false,
    busyCodes: KEY_STORE_BUSY,
    busyRetried: (_route, _method, body) => READ_OPERATIONS.has((body as { operation: string }).operation),
  },
  chat: {
    route: match(CHAT, "/frends/chat/"),
    timeoutMs: () => 20_000,
    replyLimit: () => 256 * KIB,
    fileClass: false,
    busyCodes: KEY_STORE_BUSY,
    busyRetried: (route) => ["prepare", "me", "changes"].includes(route) || route.startsWith("share/status/"),
  },
  manual: {
    route: match(MANUAL, "/frends/manual/"),
    timeoutMs: () => 20_000,
    replyLimit: () => 256 * KIB,
    fileClass: false,
    busyCodes: [...KEY_STORE_BUSY, "friend_trust_busy"],
    busyRetried: (route, method) => route === "current" && method === "GET",
  },
  reception: {
    route: match(RECEPTION, "/frends/reception/"),
    timeoutMs: (route, body) => {
      const record = body as Record<string, unknown> | undefined;
      const carriesFiles = !!record && typeof record === "object" && ("files" in record || "uploads" in record);
      return route === "send" && carriesFiles ? 180_000 : 20_000;
    },
    replyLimit: (route) => (route === "execution-catalog" ? MIB + 16 * KIB : MIB),
    fileClass: false,
    busyCodes: KEY_STORE_BUSY,
    busyRetried: (route, method) => method === "GET" || route === "view" || route === "execution-catalog",
  },
  "file-json": {
    route: match(FILE_JSON, "/frends/reception/"),
    timeoutMs: (route) => (route === "files/save" ? 180_000 : 60_000),
    replyLimit: () => 256 * KIB,
    fileClass: true,
    busyCodes: KEY_STORE_BUSY,
    busyRetried: () => false,
  },
  "file-stream": {
    route: (path) => (path === FILE_STREAM_PATH ? "files/content" : null),
    timeoutMs: () => 60_000,
    replyLimit: () => 16 * MIB,
    fileClass: true,
    busyCodes: KEY_STORE_BUSY,
    busyRetried: () => false,
  },
};
