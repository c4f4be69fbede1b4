import { accountApiBaseUrl } from "../../native/runtime";
import { AuthRequestError } from "./errors";
import { gatewayRequest, invalidateCloudAnswers } from "./gateway";
import { isRecord } from "../../shared/json";
import { fillPathTemplate } from "../../shared/pathTemplate";

// The named operations of the cloud account service, on top of the transport. "{id}" is percent-encoded;
// "{id!}" is inserted as given.

type Method = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

export const ACCOUNT_OPERATIONS = {
  getProfile: ["GET", "/api/v1/user/profile"],
  getPointBalance: ["GET", "/api/v1/user/points"],
  getRechargeProducts: ["GET", "/api/v1/billing/recharge-products"],
  createPaymentOrder: ["POST", "/api/v1/billing/payment-orders"],
  getPaymentOrder: ["GET", "/api/v1/billing/payment-orders/{id}"],
  getBillingStatement: ["GET", "/api/v1/billing/statement"],
  getDeviceSessions: ["GET", "/api/v1/device-sessions"],
  createQrLoginTicket: ["POST", "/api/v1/auth/qr/ticket"],
  getQrLoginTicket: ["GET", "/api/v1/auth/qr/ticket/{id}"],
  updateNickname: ["PATCH", "/api/v1/user/profile"],
  uploadAvatar: ["POST", "/api/v1/user/avatar/upload"],
  follow: ["POST", "/api/v1/user/follow"],
  unfollow: ["DELETE", "/api/v1/user/follow"],
  getRelationships: ["GET", "/api/v1/user/relationships"],
  getOtherProfile: ["GET", "/api/v1/user/{id!}/profile"],
  getRelationship: ["GET", "/api/v1/user/relationship/{id}"],
  getPresence: ["GET", "/api/v1/user/presence/{id}"],
  blockUser: ["POST", "/api/v1/user/block"],
  removeFollower: ["DELETE", "/api/v1/user/follower"],
  updatePrivacy: ["PUT", "/api/v1/user/privacy"],
  getCardConversations: ["GET", "/api/v1/user/cards/conversations"],
  getCardsWith: ["GET", "/api/v1/user/cards/with/{id}"],
  sendCard: ["POST", "/api/v1/user/cards"],
  markCardsReadWith: ["POST", "/api/v1/user/cards/read-with"],
  markCardRead: ["POST", "/api/v1/user/cards/{id}/read"],
  acceptCard: ["POST", "/api/v1/user/cards/{id}/accept"],
  declineCard: ["POST", "/api/v1/user/cards/{id}/decline"],
  getCard: ["GET", "/api/v1/user/cards/{id}"],
  getCardBadge: ["GET", "/api/v1/user/cards/badge"],
} as const satisfies Record<string, readonly [Method, string]>;

export type AccountOperationId = keyof typeof ACCOUNT_OPERATIONS;

export interface AccountOperationOptions {
  /** Fills the path's id placeholder. */
  id?: string | number;
  query?: Array<[string, string | number | null | undefined]>;
  /** Sent as JSON; a FormData is sent as it is. */
  body?: unknown;
  signal?: AbortSignal;
}

const USER_PATH = "/api/v1/user";

function invalidId(): AuthRequestError {
  return new AuthRequestError({ status: 0, message: "用户 ID 无效", code: "invalid_user_id", targetKind: "cloud" });
}

function queryString(pairs: AccountOperationOptions["query"]): string {
  const params = new URLSearchParams();
  for (const [key, value] of pairs ?? []) {
    if (value === undefined || value === null || value === "") continue;
    params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** Calls a named operation; a name outside the table fails with "account_operation_unsupported". */
export function callAccountOperation<T = unknown>(operationId: string, options: AccountOperationOptions = {}): Promise<T> {
  if (!Object.hasOwn(ACCOUNT_OPERATIONS, operationId)) return Promise.reject(new Error("account_operation_unsupported"));
  const [method, template] = ACCOUNT_OPERATIONS[operationId as AccountOperationId];
  // An id that would not reach the service as its own segment would name another route, or the caller.
  const filled = fillPathTemplate(template, { id: options.id ?? "" }, accountApiBaseUrl());
  if (!filled.ok) return Promise.reject(invalidId());
  const path = filled.path + queryString(options.query);
  const init: RequestInit = { method };
  if (options.body !== undefined) {
    init.body = typeof FormData !== "undefined" && options.body instanceof FormData ? options.body : JSON.stringify(options.body);
  }
  if (options.signal) init.signal = options.signal;
  return gatewayRequest<T>(`/gateway${path}`, init, operationId);
}

const AVATAR_FILE = /\/avatars\/(\d+)\.(?:jpg|jpeg|png|webp)(?:[?#].*)?$/i;

/** Avatars are served by the account service; stored file URLs are turned into its public route. */
export function normalizeAvatarUrl(avatar: unknown): unknown {
  if (typeof avatar !== "string") return avatar;
  let path: string | undefined;
  if (avatar.startsWith("/api/")) path = avatar;
  else {
    const match = AVATAR_FILE.exec(avatar);
    if (match) path = `/api/v1/public/users/${match[1]}/avatar`;
  }
  return path === undefined ? avatar : accountApiBaseUrl() + path;
}

function normalizeOne<T>(value: T): T {
  if (!isRecord(value) || !("avatar" in value)) return value;
  return { ...value, avatar: normalizeAvatarUrl(value.avatar) };
}

function normalized<T>(value: T): T {
  const one = normalizeOne(value);
  if (!isRecord(one)) return one;
  const items = (one as { items?: unknown }).items;
  return Array.isArray(items) ? ({ ...one, items: items.map(normalizeOne) } as T) : one;
}

async function invalidatingUserReads<T>(pending: Promise<T>): Promise<T> {
  const value = await pending;
  invalidateCloudAnswers(accountApiBaseUrl() + USER_PATH);
  return value;
}

export interface BillingStatementQuery {
  serviceId?: string;
  appId?: string;
  limit?: number;
  cursor?: string;
}

// Answers are the account service's; pages that use them read the keys they need.
type Answer = any;

export const cloudOperations = {
  getProfile: async (): Promise<Answer> => normalized(await callAccountOperation("getProfile")),
  getPointBalance: (): Promise<Answer> => callAccountOperation("getPointBalance"),
  invalidatePointBalanceCache(): void {
    invalidateCloudAnswers(`${accountApiBaseUrl()}/api/v1/user/points`);
  },
  async getRechargeProducts(): Promise<Answer[]> {
    const answer = await callAccountOperation<unknown>("getRechargeProducts");
    if (Array.isArray(answer)) return answer;
    const data = answer && typeof answer === "object" ? (answer as { data?: unknown }).data : undefined;
    return Array.isArray(data) ? data : [];
  },
  createPaymentOrder: (productId: string, channel: string): Promise<Answer> =>
    callAccountOperation("createPaymentOrder", { body: { productId, channel } }),
  getPaymentOrder: (id: string): Promise<Answer> =>
    callAccountOperation("getPaymentOrder", { id, query: [["t", Date.now()]] }),
  getBillingStatement: ({ serviceId, appId, limit, cursor }: BillingStatementQuery = {}): Promise<Answer> =>
    callAccountOperation("getBillingStatement", {
      query: [
        ["service_id", serviceId],
        ["app_id", appId],
        ["limit", typeof limit === "number" && limit > 0 ? Math.min(limit, 100) : undefined],
        ["cursor", cursor],
      ],
    }),
  getDeviceSessions: (): Promise<Answer> => callAccountOperation("getDeviceSessions"),
  createQrLoginTicket: (pcName?: string): Promise<Answer> =>
    callAccountOperation("createQrLoginTicket", { body: pcName ? { pcName } : {} }),
  getQrLoginTicket: (id: string): Promise<Answer> =>
    callAccountOperation("getQrLoginTicket", { id, query: [["t", Date.now()]] }),
  updateNickname: (nickname: string): Promise<Answer> => callAccountOperation("updateNickname", { body: { nickname } }),
  async uploadAvatar(file: Blob): Promise<Answer> {
    const form = new FormData();
    form.append("avatar", file);
    return normalized(await callAccountOperation("uploadAvatar", { body: form }));
  },
  follow: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("follow", { body: { user_id: userId } })),
  unfollow: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("unfollow", { body: { user_id: userId } })),
  getRelationships: async (type: string, cursor: number | string = 0, limit = 20, targetUserId?: string): Promise<Answer> =>
    normalized(
      await callAccountOperation("getRelationships", {
        query: [
          ["type", type],
          ["cursor", cursor],
          ["limit", limit],
          ["target_user_id", targetUserId],
        ],
      }),
    ),
  getOtherProfile: async (id: string): Promise<Answer> =>
    normalized(await callAccountOperation("getOtherProfile", { id })),
  getRelationship: (id: string): Promise<Answer> => callAccountOperation("getRelationship", { id }),
  getPresence: (id: string): Promise<Answer> => callAccountOperation("getPresence", { id }),
  blockUser: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("blockUser", { body: { user_id: userId } })),
  removeFollower: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("removeFollower", { body: { user_id: userId } })),
  updatePrivacy: (settings: Record<string, unknown>): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("updatePrivacy", { body: settings })),
  getCardConversations: async (box?: string): Promise<Answer> =>
    normalized(await callAccountOperation("getCardConversations", { query: [["box", box]] })),
  getCardsWith: (id: string): Promise<Answer> => callAccountOperation("getCardsWith", { id }),
  sendCard: (card: { to: unknown; type: unknown; text?: unknown; payload?: unknown }): Promise<Answer> =>
    callAccountOperation("sendCard", { body: card }),
  markCardsReadWith: (peerId: string): Promise<Answer> =>
    callAccountOperation("markCardsReadWith", { body: { peer_id: peerId } }),
  markCardRead: (id: string): Promise<Answer> => callAccountOperation("markCardRead", { id }),
  acceptCard: (id: string): Promise<Answer> => callAccountOperation("acceptCard", { id }),
  declineCard: (id: string): Promise<Answer> => callAccountOperation("declineCard", { id }),
  getCard: (id: string): Promise<Answer> => callAccountOperation("getCard", { id }),
  getCardBadge: (): Promise<Answer> => callAccountOperation("getCardBadge"),
};
