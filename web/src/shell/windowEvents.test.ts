import { afterEach, describe, expect, test } from "vitest";
import { type FrameActions, appsLocation, builtinPaneFor, listenFrameEvents, settingsLocation } from "./windowEvents";
import { BesidePageRequest, isBesidePageRequest } from "./standaloneView";

describe("locations the window events ask for", () => {
  test.each([
    [undefined, "/apps"],
    [{ tab: "mine" }, "/apps/mine"],
    [{ tab: "leaderboard", appId: "notes" }, "/apps/leaderboard?app=notes"],
    [{ tab: "bogus", appId: "a b", section: "reviews" }, "/apps?app=a+b&section=reviews"],
    [{ section: "reviews" }, "/apps"],
  ])("apps %j → %s", (detail, location) => {
    expect(appsLocation(detail)).toBe(location);
  });

  test.each([
    [undefined, "/settings"],
    [{ section: "" }, "/settings"],
    [{ section: "models/x" }, "/settings/models%2Fx"],
  ])("settings %j → %s", (detail, location) => {
    expect(settingsLocation(detail)).toBe(location);
  });

  test.each([
    [{ peerId: "12" }, { action: "friends", peerId: "12" }],
    [{ peerId: "012" }, { action: "friends" }],
    [{ peerId: "1".repeat(20) }, { action: "friends" }],
    [{ peerId: 12 }, { action: "friends" }],
  ])("messages %j open the friends pane as %j", (detail, pane) => {
    expect(builtinPaneFor(detail)).toEqual(pane);
  });
});

describe("frame window events", () => {
  const calls: string[] = [];
  const actions: FrameActions = {
    navigate: (to) => calls.push(`navigate ${to}`),
    closeFloating: () => calls.push("closeFloating"),
    closeDrawer: () => calls.push("closeDrawer"),
    returnToAgentContent: () => calls.push("return"),
    focusSessionSearch: () => calls.push("focus"),
    mergeProfileDisplay: (d) => calls.push(`profile ${JSON.stringify(d)}`),
  };
  const stop = listenFrameEvents(actions);
  const seen = (name: string) =>
    window.addEventListener(name, (e) => calls.push(`${name} ${JSON.stringify((e as CustomEvent).detail ?? null)}`));
  seen("vask:exit-preview-fullscreen");
  seen("vask:openBuiltinPane");
  afterEach(() => void (calls.length = 0));
  const send = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

  test.each([
    ["vask:open-session", "a/b", ["closeFloating", "vask:exit-preview-fullscreen null", "navigate /session/a%2Fb"]],
    ["vask:open-profile", undefined, ["closeFloating", "navigate /profile"]],
    ["vask:open-recharge", undefined, ["navigate /profile/recharge"]],
    ["vask:open-messages", { peerId: "7" }, ['vask:openBuiltinPane {"action":"friends","peerId":"7"}']],
    ["vask:reveal-app-pane", undefined, ["closeFloating", "closeDrawer", "return"]],
    ["vask:reveal-app-pane", { preserveSidebar: true }, ["return"]],
    ["vask:return-to-agent-content", undefined, ["return"]],
    ["vask:focus-session-search", undefined, ["focus"]],
    ["vask:profile-display-updated", { nickname: "N", avatar: 3 }, ['profile {"nickname":"N"}']],
  ])("%s %j", (name, detail, expected) => {
    send(name, detail);
    expect(calls).toEqual(expected);
  });

  test("a pane the shown page asks for beside itself keeps the page; the same pane asked for elsewhere leaves it", () => {
    const forwarded: boolean[] = [];
    const request = (e: Event) => forwarded.push(isBesidePageRequest(e));
    window.addEventListener("vask:openBuiltinPane", request);
    window.dispatchEvent(new BesidePageRequest("vask:open-messages", { detail: { peerId: "7" } }));
    send("vask:open-messages", { peerId: "7" });
    window.removeEventListener("vask:openBuiltinPane", request);
    expect(forwarded).toEqual([true, false]);

    calls.length = 0;
    send("vask:reveal-app-pane", { builtin: "friends", keepPage: true, preserveSidebar: true });
    send("vask:reveal-app-pane", { builtin: "friends", preserveSidebar: true });
    expect(calls).toEqual(["return"]);
  });

  test("nothing is handled once stopped", () => {
    stop();
    send("vask:open-profile");
    expect(calls).toEqual([]);
  });
});
