// The friend service's invitations as the add tab shows them.

export interface Invitation {
  id: string;
  token: string;
  createdAt?: string;
  expiresAt?: string;
  revokedAt?: string | null;
  /** "0" while nobody has claimed it. */
  claimedBy?: string;
}

export type InvitationState = "revoked" | "claimed" | "expired" | "activeInvite";

export function invitationState(invite: Invitation, now: number): InvitationState {
  if (invite.revokedAt) return "revoked";
  if (invite.claimedBy !== undefined && invite.claimedBy !== "0") return "claimed";
  const expires = invite.expiresAt ? Date.parse(invite.expiresAt) : NaN;
  if (Number.isFinite(expires) && expires <= now) return "expired";
  return "activeInvite";
}

/** The link the QR code and the copy button carry. */
export function invitationLink(token: string): string {
  return `vaskapp://invite/${encodeURIComponent(token)}`;
}
