import { describe, expect, it } from "vitest";
import { acceptPaneAction } from "./paneAction";

describe("a friends pane action", () => {
  it.each([
    [{ action: "friends" }, { action: "friends" }],
    [
      { action: "friends", peerId: "7" },
      { action: "friends", peerId: "7" },
    ],
    [
      { action: "friends", peerId: "9223372036854775807" },
      { action: "friends", peerId: "9223372036854775807" },
    ],
    [{ action: "friends", peerId: "0" }, null],
    [{ action: "friends", peerId: "07" }, null],
    [{ action: "friends", peerId: 7 }, null],
    [{ action: "friends", peerId: "9223372036854775808" }, null],
    [{ action: "friends", peerId: undefined }, null],
    [{ action: "friends", peerId: "7", extra: 1 }, null],
    [{ action: "settings" }, null],
    [{ peerId: "7" }, null],
    [["friends"], null],
    ["friends", null],
    [null, null],
  ])("%j is taken as %j", (detail, accepted) => {
    expect(acceptPaneAction(detail)).toEqual(accepted);
  });
});
