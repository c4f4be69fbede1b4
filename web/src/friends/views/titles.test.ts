import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../i18n";
import { type NameBook, conversationTitle } from "./titles";

const settings = { putSetting: async () => ({}) };
beforeEach(() => setLanguage("en", settings));
afterEach(() => setLanguage("zh", settings));

const ME = "9007199254740993";
const ANN = "9007199254740995";
const book = (viewAs = "me"): NameBook => ({
  me: ME,
  friends: [{ userId: ANN, nickname: "Ann", remark: "  " }, { userId: "31", vaskId: "bob_31" }, { userId: "32" }],
  names: { "32": "Carol", "33": "Dan" },
  ownDevices: [
    { deviceId: "d-home", name: "Home PC", local: true, revoked: false, canShare: true, shares: [] },
    { deviceId: "d-ip", name: "10.0.0.7", local: false, revoked: false, canShare: false, shares: [] },
  ],
  deviceLists: { [ANN]: [{ deviceId: "a-lap", name: " Ann’s laptop ", validUntil: 0 }] },
  viewAs,
});

describe("conversation titles", () => {
  it.each([
    [`person:${ANN}`, "me", "Ann"],
    ["person:31", "me", "bob_31"],
    ["person:32", "me", "Carol"],
    ["person:33", "me", "Dan"],
    ["person:34", "me", "Friend"],
    [`device:${ME}:${ME}:d-home`, "me", "Me.Home PC (self)"],
    [`device:${ME}:${ME}:d-ip`, "me", "Me.Device (self)"],
    [`device:${ME}:${ME}:d-home`, "d-home", "Me (self)"],
    [`device:${ANN}:${ME}:d-home`, "me", "Ann"],
    [`device:${ANN}:${ANN}:a-lap`, "me", "Ann.Ann’s laptop"],
    [`device:${ANN}:${ANN}:gone`, "me", "Ann.Device"],
  ])("%s viewed as %s reads %j", (address, viewAs, title) => {
    expect(conversationTitle(book(viewAs), address)).toBe(title);
  });
});
