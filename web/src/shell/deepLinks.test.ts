import { describe, expect, test } from "vitest";
import { cardLocation, inviteFailureKey, parseDeepLink } from "./deepLinks";

const TOKEN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_0123w"; // 43 characters, a valid last one

describe("deep links", () => {
  test.each([
    ["vask://card/a%20b", { kind: "card", id: "a b" }],
    ["tond://card/xyz/extra?q=1", { kind: "card", id: "xyz" }],
    ["vask://card/k#frag", { kind: "card", id: "k" }],
    ["vask://card/", null],
    ["vask://card/%E0%A4%A", null],
    [`vask://invite/${TOKEN}`, { kind: "invite", token: TOKEN }],
    [`vaskapp://invite/${TOKEN}`, { kind: "invite", token: TOKEN }],
    [`tond://invite/${TOKEN}?from=web`, { kind: "invite", token: TOKEN }],
    [`vask://invite/${TOKEN.slice(0, 42)}`, null],
    [`vask://invite/${TOKEN}A`, null],
    [`vask://invite/${TOKEN.slice(0, 42)}x`, null],
    [`vask://invite/${TOKEN.slice(0, 41)}+w`, null],
    [`https://invite/${TOKEN}`, null],
    [`vask://auth/callback?code=1`, null],
  ])("%s", (link, parsed) => {
    expect(parseDeepLink(link)).toEqual(parsed);
  });

  test("a card id is encoded again for the messages page", () => {
    const link = parseDeepLink("vask://card/a%20b");
    expect(link?.kind === "card" && cardLocation(link.id)).toBe("/messages?card=a%20b");
    expect(cardLocation("x&y=1")).toBe("/messages?card=x%26y%3D1");
  });

  test.each([
    [401, "invite.loginRequired"],
    [404, "invite.invalid"],
    [410, "invite.invalid"],
    [500, "invite.failed"],
    [undefined, "invite.failed"],
  ])("a failure with status %s reads %s", (status, key) => {
    expect(inviteFailureKey(status)).toBe(key);
  });
});
