import type { KeyRest } from "../i18n";
import { friendText, type FriendTextKey } from "./friendTexts";

// Which one text a friend component shows for a failure. Rows are tried in order and the first
// match wins, so a code that fits two rows ("friend_realm_identity_changed") gets the earlier one.

type Row = [matches: (code: string) => boolean, key: KeyRest<FriendTextKey, "friends.">];

const is =
  (...codes: string[]) =>
  (code: string) =>
    codes.includes(code);
const holds =
  (...parts: string[]) =>
  (code: string) =>
    parts.some((part) => code.includes(part));

const ROWS: Row[] = [
  [is("friend_message_too_large"), "messageTooLong"],
  [is("local_auth_required"), "localClientRequired"],
  [is("invalid_conversation_route", "unsupported_conversation_route", "friend_routing_required"), "routeInvalid"],
  [
    is(
      "friend_source_required",
      "friend_source_session_missing",
      "friend_source_conflict",
      "friend_reply_context_mismatch",
    ),
    "sourceMissing",
  ],
  [is("friend_target_session_missing"), "targetMissing"],
  [
    is("friend_session_not_authorized", "friend_session_workspace_mismatch", "friend_session_configuration_conflict"),
    "routeDenied",
  ],
  [is("not_logged_in", "owner_login_required"), "accountRequired"],
  [is("friend_execution_catalog_unavailable", "execution_catalog_expired"), "executionUnavailable"],
  [
    is(
      "execution_catalog_changed",
      "friend_execution_catalog_conflict",
      "invalid_execution_selection",
      "execution_catalog_required",
    ),
    "executionChanged",
  ],
  [
    is("friend_workspace_not_shared", "friend_workspace_ambiguous", "invalid_workspace_reference"),
    "workspaceUnavailable",
  ],
  [is("friend_model_unavailable", "friend_thinking_unsupported"), "modelUnavailable"],
  [is("friend_sms_unavailable"), "smsUnavailable"],
  [is("friend_phone_required"), "phoneRequired"],
  [is("friend_phone_changed"), "phoneChanged"],
  [(code) => code.startsWith("friend_realm_"), "identityRealmConfiguration"],
  [is("friend_key_store_busy"), "identityBusy"],
  [is("friend_device_name_invalid"), "deviceNameInvalid"],
  [is("friend_device_name_conflict"), "deviceNameConflict"],
  [is("friend_identity_not_ready"), "notReady"],
  [is("friend_device_certification_required"), "certificateRequired"],
  [holds("identity_changed", "recovery_required", "anchor_mismatch"), "identityChanged"],
  [holds("invite_invalid", "invite_legacy_gone"), "addLinkInvalid"],
  [is("friend_message_rate_limited"), "rate"],
  [holds("mailbox_full", "outbox_full", "storage_", "history_invalid", "trust_invalid"), "storageError"],
  [
    holds("share_not_confirmed", "permission_changed", "friend_device_unavailable", "friend_target_unavailable"),
    "shareUnavailable",
  ],
];

function codeOf(error: unknown): string {
  const code = error && typeof error === "object" ? (error as { code?: unknown }).code : undefined;
  return typeof code === "string" ? code : "";
}

/** The text key for a failure; a value without a code counts as the empty code. */
export function friendErrorKey(error: unknown): FriendTextKey {
  const code = codeOf(error);
  const row = ROWS.find(([matches]) => matches(code));
  return `friends.${row ? row[1] : "error"}`;
}

export function friendErrorText(error: unknown): string {
  return friendText(friendErrorKey(error));
}
