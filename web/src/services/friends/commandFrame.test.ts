import { describe, expect, it } from "vitest";
import { FRIEND_OPERATIONS, checkFriendCommand } from "./commandFrame";

const U = "0f8fad5b-d9cb-469f-a165-70867728950e";
const TOKEN = "A".repeat(42) + "w";
const CURSOR = "bjE.Mw.MTAwMDA0Mg";

const outcome = (operation: string, params: Record<string, unknown>) => {
  try {
    return checkFriendCommand({ operation, params }).params;
  } catch (error) {
    const e = error as { code?: string; status?: number };
    return `${e.code}/${e.status}`;
  }
};

// One row per operation: what is given and what goes to the daemon.
const ACCEPTED: Array<[string, Record<string, unknown>, Record<string, unknown>?]> = [
  [
    "human.begin",
    { purpose: "friend.phone", target: " 13912345678 " },
    { purpose: "friend.phone", target: "13912345678" },
  ],
  ["human.verify", { purpose: "friend.share.code", target: U, id: U, x: 272 }],
  ["invite.phone", { phone: "13912345678", humanProof: U.toUpperCase() }],
  ["list", { cursor: "9223372036854775807", limit: 100 }],
  ["search", { vaskId: "  vask_1 ", limit: 1 }, { vaskId: "vask_1", limit: 1 }],
  ["show", { peer: "20001" }],
  ["add", { invite: `  vaskapp://invite/${TOKEN}\n` }, { invite: TOKEN }],
  ["remove", { peer: "20001" }],
  ["remark", { peer: "20001", name: "  " }, { peer: "20001", name: "" }],
  ["block", { peer: "1" }],
  ["unblock", { peer: "1" }],
  ["blocked.list", { cursor: "20001" }],
  ["requests.list", { direction: "outgoing", cursor: U, limit: 5 }],
  ["requests.accept", { id: U }],
  ["requests.decline", { id: U }],
  ["requests.withdraw", { id: U }],
  ["invite.create", {}],
  ["invite.list", { cursor: U, limit: 20 }],
  ["invite.revoke", { id: U }],
  ["notifications.list", { cursor: CURSOR, limit: 20, unread: "true" }],
  ["notifications.unread-count", {}],
  ["notifications.read", { id: U }],
  ["notifications.read-all", { through: CURSOR }],
  ["devices.list", {}],
  ["devices.register", {}],
  ["devices.revoke", { device: "dev-1" }],
  ["send", { to: "20001/lzx-studio", text: "  hi  ", idempotencyKey: "k_1", sourceSessionId: "s-1" }],
  ["reply", { request: "r-1", text: "ok" }],
  ["status", { request: "r-1" }],
  ["inbox.list", { limit: 1 }],
  ["outbox.list", {}],
  ["sync", {}],
  ["doctor", {}],
  ["permissions.show", {}],
  ["conversations.list", { before: 1, limit: 1 }],
  ["messages.list", { conversation: "device:20001:1000042:dev-1", around: 9 }],
  ["messages.read", { conversation: "person:20001", throughSeq: 0 }],
  ["messages.read-all", { throughSeq: 12, through: CURSOR }],
  ["events.sync", { cursor: CURSOR }],
];

describe("friend command frame", () => {
  it("has one accepted row per operation", () => {
    expect(ACCEPTED.map(([op]) => op).sort()).toEqual(Object.keys(FRIEND_OPERATIONS).sort());
  });

  it.each(ACCEPTED)("accepts %s", (operation, params, sent) => {
    expect(outcome(operation, params)).toEqual(sent ?? params);
  });

  it.each<[string, string, Record<string, unknown>]>([
    ["an unknown operation", "friends.list", {}],
    ["an inherited name", "toString", {}],
    ["a parameter of another operation", "list", { peer: "1" }],
    ["a required parameter missing", "remark", { peer: "20001" }],
    ["devices.list for an account of 20 digits", "devices.list", { peer: "1".repeat(20) }],
    ["an account id above the 64-bit maximum", "show", { peer: "9223372036854775808" }],
    ["an account id with a leading zero", "show", { peer: "020001" }],
    ["an account id as a number", "show", { peer: 20001 }],
    ["x of 273", "human.verify", { purpose: "friend.phone", target: "13912345678", id: U, x: 273 }],
    ["x of 1.5", "human.verify", { purpose: "friend.phone", target: "13912345678", id: U, x: 1.5 }],
    ["human.verify without x", "human.verify", { purpose: "friend.phone", target: "13912345678", id: U }],
    ["human.begin with a landline", "human.begin", { purpose: "friend.phone", target: "02112345678" }],
    ["a share check whose target is no UUID", "human.begin", { purpose: "friend.share.finish", target: "13912345678" }],
    ["an unknown purpose", "human.begin", { purpose: "friend.other", target: U }],
    ["invite.phone without a proof", "invite.phone", { phone: "13912345678" }],
    ["search by both", "search", { vaskId: "a", phone: "13912345678" }],
    ["search by neither", "search", { limit: 5 }],
    ["a blank search text", "search", { vaskId: "   " }],
    ["a search text with a control character", "search", { vaskId: "a\u0007" }],
    ["a search text of 129 characters", "search", { vaskId: "a".repeat(129) }],
    ["messages.list with before and around", "messages.list", { conversation: "person:1", before: 3, around: 9 }],
    ["before 0", "conversations.list", { before: 0 }],
    ["throughSeq -1", "messages.read", { conversation: "person:1", throughSeq: -1 }],
    ["limit 0", "list", { limit: 0 }],
    ["limit 101", "list", { limit: 101 }],
    ["a UUID cursor for list", "list", { cursor: U }],
    ["an account cursor for invite.list", "invite.list", { cursor: "20001" }],
    ["a two-segment cursor", "events.sync", { cursor: "a.b" }],
    ["a cursor of 4,097 characters", "events.sync", { cursor: `${"a".repeat(4093)}.b.c` }],
    ['unread other than "true"', "notifications.list", { unread: true }],
    ["an invite whose last character carries spare bits", "add", { invite: "A".repeat(42) + "B" }],
    ["an invite link of another scheme", "add", { invite: `https://invite/${TOKEN}` }],
    ["a remark of 51 emoji", "remark", { peer: "1", name: "😀".repeat(51) }],
    ["a remark with a newline", "remark", { peer: "1", name: "a\nb" }],
    ["a blank text", "send", { to: "1", text: " \n " }],
    ["a text of 15,001 bytes", "send", { to: "1", text: "界".repeat(5000) + "a" }],
    ["a text with a lone surrogate", "send", { to: "1", text: "\ud800" }],
    ["a recipient device with a second dot", "send", { to: "@lin.studio.mac", text: "x" }],
    ["a recipient device id with a space", "send", { to: "20001/dev 1", text: "x" }],
    ["a recipient of 257 characters", "send", { to: "@" + "a".repeat(256), text: "x" }],
    ["a device address without its device", "messages.read", { conversation: "device:1:2", throughSeq: 1 }],
    [
      "a person address with an account of 20 digits",
      "messages.read",
      { conversation: "person:" + "1".repeat(20), throughSeq: 1 },
    ],
  ])("refuses %s", (_name, operation, params) => {
    expect(outcome(operation, params)).toBe("invalid_request/400");
  });

  it.each<[string, Record<string, unknown>]>([
    ["a remark of 50 emoji, counted by code point", { peer: "1", name: "😀".repeat(50) }],
    ["a text of exactly 15,000 bytes", { to: "1", text: "界".repeat(5000) }],
    ["an @name.device recipient", { to: "@lin.studio", text: "x" }],
    ["the largest account id", { peer: "9223372036854775807" }],
  ])("accepts %s", (_name, params) => {
    const operation = "name" in params ? "remark" : "to" in params ? "send" : "show";
    expect(outcome(operation, params)).toEqual(params);
  });

  it("takes only the frame's two fields and leaves absent parameters absent", () => {
    expect(() => checkFriendCommand({ operation: "sync", params: {}, extra: 1 })).toThrow("invalid_request");
    expect(() => checkFriendCommand({ operation: "sync" })).toThrow("invalid_request");
    expect(() => checkFriendCommand({ operation: "sync", params: [] })).toThrow("invalid_request");
    expect(() => checkFriendCommand(JSON.parse('{"operation":"sync","params":{"__proto__":{}}}'))).toThrow(
      "invalid_request",
    );
    expect(checkFriendCommand({ operation: "list", params: { limit: undefined } })).toEqual({
      operation: "list",
      params: {},
    });
  });
});
