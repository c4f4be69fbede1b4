import { accountApiBaseUrl } from "../../native/runtime";
import { isRecord } from "../../shared/json";
import { type RequestRow, buildRequest, findRow, route } from "../requestTable";
import { AuthRequestError, errorFromResponse, platformMessage } from "./errors";
import { gatewayRequest, invalidateCloudAnswers } from "./gateway";

// The named operations of the cloud account service, on top of the transport. "{id}" is percent-encoded;
// "{id!}" is inserted as given.

export const ACCOUNT_OPERATIONS = {
  getProfile: route("GET /api/v1/user/profile"),
  getPointBalance: route("GET /api/v1/user/points"),
  getRechargeProducts: route("GET /api/v1/billing/recharge-products"),
  createPaymentOrder: route("POST /api/v1/billing/payment-orders", "json"),
  getPaymentOrder: route("GET /api/v1/billing/payment-orders/{id}?t"),
  getBillingStatement: route("GET /api/v1/billing/statement?service_id&app_id&limit&cursor"),
  getDeviceSessions: route("GET /api/v1/device-sessions"),
  createQrLoginTicket: route("POST /api/v1/auth/qr/ticket", "json"),
  getQrLoginTicket: route("GET /api/v1/auth/qr/ticket/{id}?t"),
  updateNickname: route("PATCH /api/v1/user/profile", "json"),
  uploadAvatar: route("POST /api/v1/user/avatar/upload", "form"),
  follow: route("POST /api/v1/user/follow", "json"),
  unfollow: route("DELETE /api/v1/user/follow", "json"),
  getRelationships: route("GET /api/v1/user/relationships?type&cursor&limit&target_user_id"),
  getOtherProfile: route("GET /api/v1/user/{id!}/profile"),
  getRelationship: route("GET /api/v1/user/relationship/{id}"),
  getPresence: route("GET /api/v1/user/presence/{id}"),
  blockUser: route("POST /api/v1/user/block", "json"),
  removeFollower: route("DELETE /api/v1/user/follower", "json"),
  updatePrivacy: route("PUT /api/v1/user/privacy", "json"),
  getCardConversations: route("GET /api/v1/user/cards/conversations?box"),
  getCardsWith: route("GET /api/v1/user/cards/with/{id}"),
  sendCard: route("POST /api/v1/user/cards", "json"),
  markCardsReadWith: route("POST /api/v1/user/cards/read-with", "json"),
  markCardRead: route("POST /api/v1/user/cards/{id}/read"),
  acceptCard: route("POST /api/v1/user/cards/{id}/accept"),
  declineCard: route("POST /api/v1/user/cards/{id}/decline"),
  getCard: route("GET /api/v1/user/cards/{id}"),
  getCardBadge: route("GET /api/v1/user/cards/badge"),
  searchUsers: route("GET /api/v1/user/search?q&type&cursor&limit"),
  getNotifications: route("GET /api/v1/user/notifications?cursor&limit"),
  getBlocks: route("GET /api/v1/user/blocks"),
  unblockUser: route("DELETE /api/v1/user/block", "json"),
  deleteFriend: route("DELETE /api/v1/user/friend", "json"),
  setRemark: route("PUT /api/v1/user/remark", "json"),
  getFollowRequests: route("GET /api/v1/user/follow-requests?box"),
  approveFollowRequest: route("POST /api/v1/user/follow-requests/{id}/approve"),
  declineFollowRequest: route("POST /api/v1/user/follow-requests/{id}/decline"),
  withdrawFollowRequest: route("DELETE /api/v1/user/follow-requests/{id}"),
  createInviteLink: route("POST /api/v1/user/invite-links", "json"),
  claimInviteLink: route("POST /api/v1/user/invite-links/claim", "json"),
  revokeInviteLink: route("DELETE /api/v1/user/invite-links/{id}"),
  dismissCard: route("POST /api/v1/user/cards/{id}/dismiss"),
} satisfies Record<string, RequestRow>;

// Read by whoever opens an invite link, signed in or not: sent without the cloud token, outside the gateway.
const PUBLIC_OPERATIONS = {
  getPublicInviteLink: route("GET /api/v1/public/invite-links/{id}"),
} satisfies Record<string, RequestRow>;

export type AccountOperationId = keyof typeof ACCOUNT_OPERATIONS;

export interface AccountOperationOptions {
  /** Fills the path's id placeholder. */
  id?: string | number;
  /** Values of the row's query keys. */
  query?: Record<string, string | number | null | undefined>;
  /** Sent as the row says: JSON, or a multipart form as it is. */
  body?: unknown;
  signal?: AbortSignal;
}

const USER_PATH = "/api/v1/user";

function invalidId(): AuthRequestError {
  return new AuthRequestError({ status: 0, message: "用户 ID 无效", code: "invalid_user_id", targetKind: "cloud" });
}

/** Calls a named operation; a name outside the table fails with "account_operation_unsupported". */
export function callAccountOperation<T = unknown>(
  operationId: string,
  options: AccountOperationOptions = {},
): Promise<T> {
  const row = findRow(ACCOUNT_OPERATIONS, operationId);
  if (!row) return Promise.reject(new Error("account_operation_unsupported"));
  // An id that would not reach the service as its own segment would name another route, or the caller.
  const built = buildRequest(
    row,
    { params: { id: options.id ?? "" }, query: options.query, body: options.body },
    accountApiBaseUrl(),
  );
  if (!built.ok) return Promise.reject(invalidId());
  const { method, path, body } = built.request;
  const init: RequestInit = { method };
  if (body !== undefined) init.body = body;
  if (options.signal) init.signal = options.signal;
  return gatewayRequest<T>(`/gateway${path}`, init, operationId);
}

async function callPublicOperation(operationId: keyof typeof PUBLIC_OPERATIONS, id: string): Promise<unknown> {
  const base = accountApiBaseUrl();
  const built = buildRequest(PUBLIC_OPERATIONS[operationId], { params: { id } }, base);
  if (!built.ok) throw invalidId();
  let response: Response;
  try {
    response = await fetch(base + built.request.path, { credentials: "omit" });
  } catch (error) {
    throw new AuthRequestError({
      status: 0,
      code: "network_error",
      targetKind: "cloud",
      message: `无法连接云端服务 ${base}：${platformMessage(error)}`,
    });
  }
  if (!response.ok) throw await errorFromResponse(response, "cloud");
  return response.json();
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
    callAccountOperation("getPaymentOrder", { id, query: { t: Date.now() } }),
  getBillingStatement: ({ serviceId, appId, limit, cursor }: BillingStatementQuery = {}): Promise<Answer> =>
    callAccountOperation("getBillingStatement", {
      query: {
        service_id: serviceId,
        app_id: appId,
        limit: typeof limit === "number" && limit > 0 ? Math.min(limit, 100) : undefined,
        cursor,
      },
    }),
  getDeviceSessions: (): Promise<Answer> => callAccountOperation("getDeviceSessions"),
  createQrLoginTicket: (pcName?: string): Promise<Answer> =>
    callAccountOperation("createQrLoginTicket", { body: pcName ? { pcName } : {} }),
  getQrLoginTicket: (id: string): Promise<Answer> =>
    callAccountOperation("getQrLoginTicket", { id, query: { t: Date.now() } }),
  updateNickname: (nickname: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("updateNickname", { body: { nickname } })),
  async uploadAvatar(file: Blob): Promise<Answer> {
    const form = new FormData();
    form.append("avatar", file);
    return normalized(await invalidatingUserReads(callAccountOperation("uploadAvatar", { body: form })));
  },
  follow: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("follow", { body: { user_id: userId } })),
  unfollow: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("unfollow", { body: { user_id: userId } })),
  getRelationships: async (
    type: string,
    cursor: number | string = 0,
    limit = 20,
    targetUserId?: string,
  ): Promise<Answer> =>
    normalized(
      await callAccountOperation("getRelationships", {
        query: { type, cursor, limit, target_user_id: targetUserId },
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
    normalized(await callAccountOperation("getCardConversations", { query: { box } })),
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
  dismissCard: (id: string): Promise<Answer> => callAccountOperation("dismissCard", { id }),
  searchUsers: async (q: string, type?: string, cursor: number | string = 0, limit = 20): Promise<Answer> =>
    normalized(await callAccountOperation("searchUsers", { query: { q, type, cursor, limit } })),
  getNotifications: (cursor: number | string = 0, limit = 20): Promise<Answer> =>
    callAccountOperation("getNotifications", { query: { cursor, limit } }),
  getBlocks: async (): Promise<Answer> => normalized(await callAccountOperation("getBlocks")),
  unblockUser: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("unblockUser", { body: { user_id: userId } })),
  deleteFriend: (userId: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("deleteFriend", { body: { user_id: userId } })),
  setRemark: (userId: string, remark: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("setRemark", { body: { user_id: userId, remark } })),
  getFollowRequests: (box?: string): Promise<Answer> => callAccountOperation("getFollowRequests", { query: { box } }),
  approveFollowRequest: (id: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("approveFollowRequest", { id })),
  declineFollowRequest: (id: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("declineFollowRequest", { id })),
  withdrawFollowRequest: (id: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("withdrawFollowRequest", { id })),
  createInviteLink: (): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("createInviteLink", { body: {} })),
  claimInviteLink: (ticket: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("claimInviteLink", { body: { ticket } })),
  revokeInviteLink: (id: string): Promise<Answer> =>
    invalidatingUserReads(callAccountOperation("revokeInviteLink", { id })),
  getPublicInviteLink: (id: string): Promise<Answer> => callPublicOperation("getPublicInviteLink", id),
};
