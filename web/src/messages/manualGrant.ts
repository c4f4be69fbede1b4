import { isVerificationUrl as isDaemonPageUrl } from "../friends/shareUrl";
import { type DeviceCard, verifyDeviceCard } from "../services/friends/deviceCard";
import { isFriendServiceError } from "../services/friends/serviceError";

// Manual device grants: the friend's pasted device card, the daemon's verification page address,
// and what each grant made here currently allows.

export const PASTED_CARD_MAX = 4_096;
export const POLL_EVERY_MS = 1_500;
export const RESULT_GRACE_MS = 45_000;

export interface ManualGrant {
  id: string;
  revision: number;
  revokedAt?: string | null;
  proposal?: { peer?: { accountId?: string; deviceId?: string; keyId?: string }; validUntil?: string | number };
}

export interface LocalTrust {
  id: string;
  revoked?: boolean;
  revision: number;
}

export interface ManualCurrent {
  bundle?: DeviceCard;
  grants?: { humanKeyRegistered?: boolean; items?: ManualGrant[] };
  localTrust?: LocalTrust[];
}

/**
 * The friend's card, checked before anything is sent: a verified card of the chosen friend, who is
 * one of the listed friends, issued in this device's realm. Undefined means "invalidDeviceCard".
 */
export async function checkPastedCard(
  text: string,
  context: { friendId: string; listedFriendIds: readonly string[]; realm: string | undefined },
): Promise<DeviceCard | undefined> {
  if (text.length > PASTED_CARD_MAX || !context.friendId) return undefined;
  if (!context.listedFriendIds.includes(context.friendId)) return undefined;
  let card: DeviceCard;
  try {
    card = await verifyDeviceCard(JSON.parse(text));
  } catch {
    return undefined;
  }
  if (card.accountId !== context.friendId || !context.realm || card.realm !== context.realm) return undefined;
  return card;
}

/** The revision a new grant to that device goes on from: the existing grant's, else 0. */
export function grantRevision(grants: readonly ManualGrant[], card: Pick<DeviceCard, "accountId" | "deviceId">) {
  const existing = grants.find(
    (g) => g.proposal?.peer?.accountId === card.accountId && g.proposal?.peer?.deviceId === card.deviceId,
  );
  return existing?.revision ?? 0;
}

/** The verification page the daemon opened: its own loopback page, and on an unprivileged port. */
export function isVerificationUrl(value: unknown): value is string {
  return isDaemonPageUrl(value) && Number(new URL(value).port) >= 1024;
}

export type GrantState = "revoked" | "expired" | "permissionActive" | "permissionLocalClosed";

function timeOf(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Date.parse(value);
  return NaN;
}

export function grantState(grant: ManualGrant, trust: readonly LocalTrust[], now: number): GrantState {
  if (grant.revokedAt) return "revoked";
  const until = timeOf(grant.proposal?.validUntil);
  if (Number.isFinite(until) && until <= now) return "expired";
  const local = trust.find((t) => t.id === grant.id && t.revision === grant.revision && !t.revoked);
  return local ? "permissionActive" : "permissionLocalClosed";
}

const DEVICE_ERRORS: Record<string, string> = {
  friend_devices_unavailable: "devicesUnavailable",
  friend_device_recovery_required: "deviceRecoveryRequired",
  friend_key_recovery_required: "deviceRecoveryRequired",
  friend_key_anchor_mismatch: "deviceRecoveryRequired",
  friend_vault_corrupt: "deviceRecoveryRequired",
  friend_realm_not_configured: "deviceRealmConfiguration",
  friend_realm_configuration_invalid: "deviceRealmConfiguration",
  friend_realm_configuration_conflict: "deviceRealmConfiguration",
  friend_key_not_initialized: "registeredFirst",
  friend_vault_unavailable: "deviceVaultUnavailable",
  friend_vault_write_failed: "deviceVaultWriteFailed",
  friend_key_store_busy: "deviceKeyBusy",
  friend_device_challenge_limit: "deviceChallengeLimit",
  challenge_expired: "deviceChallengeExpired",
  challenge_clock_skew: "deviceClockSkew",
  invalid_friend_protocol: "deviceProtocolInvalid",
};

/** The friends-page key of a devices-tab failure: the friend service's codes, any 404 unavailable, else "error". */
export function deviceErrorKey(error: unknown): string {
  if (!isFriendServiceError(error)) return "error";
  if (error.status === 404) return "devicesUnavailable";
  return DEVICE_ERRORS[error.code] ?? "error";
}
