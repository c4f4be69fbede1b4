import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { FriendServiceError } from "../services/friends/serviceError";
import { friendErrorKey, friendErrorText } from "./friendErrorText";

const settings = { putSetting: async () => ({}) };
afterEach(() => setLanguage("zh", settings));

describe("friend error texts", () => {
  it.each([
    // Codes that fit more than one row take the earlier row.
    ["friend_realm_identity_changed", "identityRealmConfiguration"],
    ["friend_realm_storage_failed", "identityRealmConfiguration"],
    ["vault_identity_changed_storage_full", "identityChanged"],
    ["friend_device_unavailable_recovery_required", "identityChanged"],
    ["friend_storage_invite_invalid", "addLinkInvalid"],
    ["friend_invite_legacy_gone", "addLinkInvalid"],
    ["friend_pending_storage_unavailable", "storageError"],
    ["friend_trust_invalid_share_not_confirmed", "storageError"],
    ["friend_target_unavailable", "shareUnavailable"],
    // Exact rows are exact: a longer code falls through to the patterns or the fallback.
    ["friend_key_store_busy", "identityBusy"],
    ["friend_key_store_busy_again", "error"],
    ["friend_message_rate_limited", "rate"],
    ["owner_login_required", "accountRequired"],
    ["friend_invite_expired", "error"],
    ["", "error"],
  ])("%j shows %s", (code, key) => {
    expect(friendErrorKey(new FriendServiceError(code))).toBe(`friends.${key}`);
  });

  it("treats a value without a code as the empty code, in either language", () => {
    for (const value of [undefined, null, "friend_phone_required", new Error("friend_phone_required")])
      expect(friendErrorKey(value)).toBe("friends.error");
    expect(friendErrorText({ code: "friend_message_rate_limited" })).toBe(
      "5 秒内发送超过 10 条，冷却 30 秒后自动重试。",
    );
    setLanguage("en", settings);
    expect(friendErrorText({ code: "friend_key_store_busy" })).toBe(
      "This device’s identity is busy. Please try again shortly.",
    );
  });
});
