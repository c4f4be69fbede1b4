import { describe, expect, it } from "vitest";
import { type Invitation, invitationLink, invitationState } from "./invitations";
import { placeUserCard } from "./userCardPlacement";

describe("invitation states", () => {
  const now = Date.parse("2026-05-01T12:00:00Z");
  const invite = (over: Partial<Invitation>): Invitation => ({
    id: "i",
    token: "t",
    expiresAt: "2026-05-02T12:00:00Z",
    revokedAt: null,
    claimedBy: "0",
    ...over,
  });
  it.each<[string, Partial<Invitation>, string]>([
    ["unclaimed and valid", {}, "activeInvite"],
    ["unclaimed and expired", { expiresAt: "2026-05-01T11:00:00Z" }, "expired"],
    ["claimed, even once expired", { claimedBy: "20001", expiresAt: "2026-05-01T11:00:00Z" }, "claimed"],
    ["revoked and claimed", { claimedBy: "20001", revokedAt: "2026-05-01T10:00:00Z" }, "revoked"],
  ])("%s", (_name, over, state) => {
    expect(invitationState(invite(over), now)).toBe(state);
  });

  it("links percent-encode the token", () => {
    expect(invitationLink("a/b c+d")).toBe("vaskapp://invite/a%2Fb%20c%2Bd");
  });
});

describe("user card placement", () => {
  const window = { width: 1000, height: 800 };
  it.each<[string, { x: number; y: number }, { left: number; top: number }]>([
    ["below its anchor when it fits", { x: 100, y: 100 }, { left: 100, top: 108 }],
    ["clamped at the left edge", { x: 3, y: 100 }, { left: 12, top: 108 }],
    ["clamped at the right edge", { x: 990, y: 100 }, { left: 724, top: 108 }],
    ["exactly fitting below", { x: 100, y: 568 }, { left: 100, top: 576 }],
    ["above its anchor near the bottom", { x: 100, y: 569 }, { left: 100, top: 349 }],
    ["never above the top margin", { x: 100, y: 790 }, { left: 100, top: 570 }],
  ])("%s", (_name, anchor, place) => {
    expect(placeUserCard(anchor, window)).toEqual(place);
  });

  it("a window too short for either side keeps the top margin", () => {
    expect(placeUserCard({ x: 50, y: 150 }, { width: 300, height: 300 })).toEqual({ left: 24, top: 12 });
  });
});
