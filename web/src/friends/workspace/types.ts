import type { ConversationRoute, ExecutionCatalog, ExecutionSelection } from "../../services/friends/execution";

// The records the friends workspace reads from the friend service (only the fields it uses) and
// the state it keeps for one owner.

export interface Friend {
  userId: string;
  nickname?: string;
  remark?: string;
  vaskId?: string;
  avatar?: string;
}

export interface DeviceShare {
  id: string;
  peer: string;
  localConfirmed: boolean;
  revoked: boolean;
  /** Unix ms. */
  validUntil: number;
  revision: number;
}

export interface OwnDevice {
  deviceId: string;
  name: string;
  local: boolean;
  revoked: boolean;
  canShare: boolean;
  shares: DeviceShare[];
}

export interface FriendDevice {
  deviceId: string;
  name: string;
  /** Unix ms. */
  validUntil: number;
  reception?: { capability?: string };
  attachments?: { maxFileBytes?: number };
}

export interface ConversationRow {
  seq: number;
  conversation: string;
  peer?: string;
  direction: "in" | "out" | "event";
  kind?: string;
  requestId?: string | null;
  text?: string;
  createdAt?: string | number | null;
  read?: boolean;
  expiredContent?: boolean;
  eventId?: string | null;
  eventKind?: string | null;
  entityId?: string | null;
  device?: { accountId: string; deviceId: string } | null;
  state?: string;
  delivery?: string;
  execution?: unknown;
  unread?: number;
  /** Set on the rows the workspace makes for queued sends, with the send's phase. */
  synthetic?: true;
  localPhase?: "saving" | "queued" | "sending" | "accepted" | "failed";
}

export interface RoutingSource {
  conversationKind?: string;
  accountId?: string;
  deviceId?: string;
  sessionId?: string;
  workspaceId?: string;
  workspaceName?: string;
}

export interface FriendMessage extends ConversationRow {
  attachments?: unknown[];
  attachmentStates?: Record<string, unknown>;
  clientRequestKey?: string | null;
  routing?: { source?: RoutingSource } | null;
  agent?: { type?: string; sessionId?: string; phase?: string } | null;
}

export interface Prepare {
  accountId: string;
  ready: boolean;
  attachments?: boolean;
  maxAttachmentBytes?: number;
  durablePending?: boolean;
  pendingStorageIdentity?: string;
}

export interface Profile {
  id: string;
  nickname?: string;
  avatar?: string;
}

export interface FriendRequestRow {
  id: string;
  requesterId: string;
  requesterName?: string;
  status?: string;
}

export type ConnectionMode = "local" | "direct" | "connecting" | "fallback" | "unknown" | string;

export interface ReadingPosition {
  atBottom: boolean;
  /** Anchor key: "request:…", "event:…" or "sequence:…". */
  key: string;
  seq: number;
  offset: number;
}

export type LoadMode = "latest" | "refresh" | "older" | "newer";

export interface WorkspaceState {
  tab: "messages" | "contacts";
  selected: string | null;
  me: boolean;
  detail: boolean;
  viewAs: string;
  drafts: Record<string, string>;
  execution: Record<string, ExecutionSelection>;
  targetSessions: Record<string, string>;
  replyRequests: Record<string, string>;
}

export interface CatalogAnswer {
  target: string;
  catalog: ExecutionCatalog;
  revision: string;
}

export interface TargetSession {
  sessionId: string;
  workspaceId: string | null;
  label: string;
}

export interface CapturedRoute {
  route: ConversationRoute;
  selection: ExecutionSelection;
}

export const GIB = 1024 ** 3;
export const TEN_GIB = 10 * GIB;
