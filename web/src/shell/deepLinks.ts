// Links the desktop hands the page from outside (a browser, another program): cards open the
// messages page; invitations are redeemed only after the user confirms, because anyone can craft one.

import type { TextKey } from "../i18n";

export type DeepLink = { kind: "card"; id: string } | { kind: "invite"; token: string };

const CARD = /^(?:vask|tond):\/\/card\/([^/?#]*)/i;
const INVITE = /^(?:vask|vaskapp|tond):\/\/invite\/([^/?#]*)(?:[/?#]|$)/i;
// A 32-byte base64url value: 43 characters whose last one carries only four meaningful bits.
const TOKEN = /^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/;

export function parseDeepLink(link: string): DeepLink | null {
  const text = link.trim();
  const card = CARD.exec(text);
  if (card) {
    let id: string;
    try {
      id = decodeURIComponent(card[1]);
    } catch {
      return null;
    }
    return id ? { kind: "card", id } : null;
  }
  const invite = INVITE.exec(text);
  if (invite && TOKEN.test(invite[1])) return { kind: "invite", token: invite[1] };
  return null;
}

/** The messages page showing a card (the id encoded again for the query). */
export function cardLocation(id: string): string {
  return `/messages?card=${encodeURIComponent(id)}`;
}

export type InviteOutcome = { ok: true; status: string } | { ok: false; httpStatus?: number };

/** The text key of an invitation's failure toast. */
export function inviteFailureKey(httpStatus: number | undefined): TextKey {
  if (httpStatus === 401) return "invite.loginRequired";
  if (httpStatus === 404 || httpStatus === 410) return "invite.invalid";
  return "invite.failed";
}

// The friends page's own words for an invitation's outcome ("pending" reads as the request sent).
const INVITE_STATUS_TEXTS: Record<string, { zh: string; en: string }> = {
  pending: { zh: "好友申请已提交，等待对方接受", en: "Friend request sent. Waiting for acceptance." },
  accepted: { zh: "好友申请已接受", en: "Friend request accepted" },
  declined: { zh: "已拒绝", en: "Declined" },
  withdrawn: { zh: "已撤回", en: "Withdrawn" },
  expired: { zh: "已过期", en: "Expired" },
};

export function inviteStatusText(status: string, language: string): string {
  const texts = INVITE_STATUS_TEXTS[status];
  if (!texts) return status;
  return language.startsWith("zh") ? texts.zh : texts.en;
}
