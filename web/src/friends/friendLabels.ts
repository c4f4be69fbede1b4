import { language } from "../i18n";
import { friendTextOf } from "./friendTexts";

// Labels the friend views share: the phases of a reception (agent receipts and the session's
// reception panel), the kinds of friend events, and the short clock time of a row.

const PHASES = new Set([
  "request",
  "received",
  "reviewing",
  "planned",
  "answering",
  "completed",
  "partial",
  "needs_owner",
  "needs_input",
  "rejected",
  "failed",
  "revoked",
  "needs_reconcile",
]);

export function phaseLabel(phase: unknown): string {
  return friendTextOf(
    typeof phase === "string" && PHASES.has(phase) ? `friends.phase.${phase}` : "friends.phase.other",
  );
}

const EVENTS: Record<string, string> = {
  "friend.request.received": "requestReceived",
  "friend.request.sent": "requestSent",
  "friend.request.accepted": "requestAccepted",
  "friend.request.declined": "requestDeclined",
  "friend.request.withdrawn": "requestWithdrawn",
  "friend.removed": "removed",
  "friend.device.shared": "deviceShared",
  "friend.device.available": "deviceAvailable",
  "friend.device.revoked": "deviceRevoked",
};

export function eventText(kind: unknown): string {
  const key = typeof kind === "string" && Object.hasOwn(EVENTS, kind) ? EVENTS[kind] : "other";
  return friendTextOf(`friends.event.${key}`);
}

/** A time given as Unix ms or an ISO text, as a Date; null when it is neither. */
export function timeOf(value: unknown): Date | null {
  const date =
    typeof value === "number" ? new Date(value) : typeof value === "string" && value ? new Date(value) : null;
  return date && Number.isFinite(date.getTime()) ? date : null;
}

/** Hour and minute in the interface language, 24-hour. */
export function clockTime(value: unknown): string {
  const date = timeOf(value);
  if (!date) return "";
  return date.toLocaleTimeString(language() === "zh" ? "zh-CN" : "en", {
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
}
