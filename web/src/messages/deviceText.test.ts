import { describe, expect, it } from "vitest";
import { type ReceivedText, receivedFor, sentStatusKey } from "./deviceTextStore";

describe("device text lists", () => {
  const items: ReceivedText[] = [
    { requestId: "r1", authenticated: true, sender: { accountId: "20001" }, text: "a" },
    { requestId: "r2", authenticated: true, sender: { accountId: "20002" }, text: "b" },
    { requestId: "r3", authenticated: false, sender: { accountId: "20002" }, text: "c" },
  ];
  it.each<[string | null, string[]]>([
    [null, ["a", "b", "c"]],
    ["20001", ["a", "c"]],
    ["20009", ["c"]],
  ])("received for %s: the friend's and every unauthenticated one", (friend, texts) => {
    expect(receivedFor(items, friend).map((m) => m.text)).toEqual(texts);
  });

  it.each<[string | undefined, string]>([
    ["delivered", "messageDelivered"],
    ["rejected", "messageRejected"],
    ["revoked", "messageRevoked"],
    ["expired", "expired"],
    ["queued", "messageQueued"],
    ["leased", "messageQueued"],
    ["sent", "messagePending"],
    [undefined, "messagePending"],
  ])("sent state %s", (state, key) => {
    expect(sentStatusKey(state)).toBe(key);
  });
});
