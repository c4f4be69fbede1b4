// @vitest-environment node
import { describe, expect, it } from "vitest";
import { issueCard } from "../../../tools/standin/src/roles/friendCards";
import { FriendServiceError } from "../services/friends/serviceError";
import {
  type LocalTrust,
  type ManualGrant,
  checkPastedCard,
  deviceErrorKey,
  grantState,
  isVerificationUrl,
} from "./manualGrant";

describe("a pasted device card", () => {
  const context = { friendId: "20001", listedFriendIds: ["20001", "20002"], realm: "vask-dev" };
  const good = JSON.stringify(issueCard("vask-dev", "20001", "dev-a"));

  it.each<[string, string, Partial<typeof context>, boolean]>([
    ["the chosen, listed friend's card of this realm", good, {}, true],
    ["a card issued in another realm", JSON.stringify(issueCard("vask-prod", "20001", "dev-a")), {}, false],
    ["another friend's card", JSON.stringify(issueCard("vask-dev", "20002", "dev-b")), {}, false],
    ["a friend missing from the loaded list", good, { listedFriendIds: ["20002"] }, false],
    ["no realm known for this device", good, { realm: undefined }, false],
    ["a card whose key id does not match", good.replace(/"keyId":"[^"]+"/, '"keyId":"x"'), {}, false],
    ["text that is not JSON", "{nope", {}, false],
    ["more than 4,096 characters", good + " ".repeat(4_097 - good.length), {}, false],
  ])("%s", async (_name, text, over, accepted) => {
    const card = await checkPastedCard(text, { ...context, ...over });
    expect(card !== undefined).toBe(accepted);
  });
});

describe("the verification page address", () => {
  const fragment = "#" + "A".repeat(43);
  it.each<[string, boolean]>([
    [`http://localhost:8765/${fragment}`, true],
    [`http://localhost:1024/${fragment}`, true],
    [`http://localhost:80/${fragment}`, false],
    [`http://localhost:1023/${fragment}`, false],
    [`http://localhost/${fragment}`, false],
    [`http://127.0.0.1:8765/${fragment}`, false],
    [`https://localhost:8765/${fragment}`, false],
    [`http://user:pw@localhost:8765/${fragment}`, false],
    [`http://localhost:8765/verify${fragment}`, false],
    [`http://localhost:8765/?x=1${fragment}`, false],
    [`http://localhost:8765/?${fragment}`, false],
    [`http://localhost:8765/#${"A".repeat(42)}`, false],
    [`http://localhost:8765/#${"A".repeat(44)}`, false],
    [`http://localhost:8765/#${"A".repeat(42)}+`, false],
  ])("%s → %s", (url, accepted) => {
    expect(isVerificationUrl(url)).toBe(accepted);
  });
});

describe("grant states", () => {
  const now = Date.parse("2026-05-01T12:00:00Z");
  const grant = (over: Partial<ManualGrant> = {}): ManualGrant => ({
    id: "g1",
    revision: 3,
    revokedAt: null,
    proposal: { peer: { accountId: "20001", deviceId: "d" }, validUntil: "2026-05-02T00:00:00Z" },
    ...over,
  });
  it.each<[string, ManualGrant, LocalTrust[], string]>([
    ["trusted at the same revision", grant(), [{ id: "g1", revision: 3, revoked: false }], "permissionActive"],
    ["local trust of an older revision", grant(), [{ id: "g1", revision: 2, revoked: false }], "permissionLocalClosed"],
    ["local trust revoked", grant(), [{ id: "g1", revision: 3, revoked: true }], "permissionLocalClosed"],
    ["no local trust", grant(), [], "permissionLocalClosed"],
    [
      "past its validity",
      grant({ proposal: { validUntil: "2026-05-01T11:59:59Z" } }),
      [{ id: "g1", revision: 3 }],
      "expired",
    ],
    [
      "revoked wins over everything",
      grant({ revokedAt: "2026-05-01T10:00:00Z" }),
      [{ id: "g1", revision: 3 }],
      "revoked",
    ],
  ])("%s", (_name, g, trust, state) => {
    expect(grantState(g, trust, now)).toBe(state);
  });
});

describe("device tab failures", () => {
  it.each<[unknown, string]>([
    [new FriendServiceError("friend_devices_unavailable", 503), "devicesUnavailable"],
    [new FriendServiceError("friend_device_not_found", 404), "devicesUnavailable"],
    [new FriendServiceError("friend_key_not_initialized", 404), "devicesUnavailable"],
    [new FriendServiceError("friend_vault_corrupt", 409), "deviceRecoveryRequired"],
    [new FriendServiceError("challenge_clock_skew", 400), "deviceClockSkew"],
    [new FriendServiceError("friend_key_not_initialized", 409), "registeredFirst"],
    [new FriendServiceError("something_else", 500), "error"],
    [new Error("friend_vault_corrupt"), "error"],
  ])("%o → %s", (error, key) => {
    expect(deviceErrorKey(error)).toBe(key);
  });
});
