import { describe, expect, test } from "vitest";
import { afterBrowserMove, initialAgentLocation, isSettingsRoute, isStandalone, navigationStep } from "./routing";

describe("standalone locations", () => {
  test.each([
    ["/agent/settings", true],
    ["/agent/settings/display", true],
    ["/settings?x=1", true],
    ["/agent/profile#top", true],
    ["/agent/diagnostics", true],
    ["/agent/timers", true],
    ["/apps/mine", true],
    ["/agent/messages", true],
    ["/agent/settingsx", false],
    ["/agent/session/s1", false],
    ["/agent/session/settings", false],
    ["/agent", false],
    ["/", false],
  ])("%s → %s", (location, standalone) => {
    expect(isStandalone(location)).toBe(standalone);
  });

  test("the settings attribute covers only settings", () => {
    expect([isSettingsRoute("/agent/settings/x"), isSettingsRoute("/agent/profile")]).toEqual([true, false]);
  });
});

describe("the two locations", () => {
  test.each([
    // [browser now, agent now → where the agent area starts]
    ["/agent/session/s1", "/session/s1"],
    ["/agent/settings/display", "/"],
    ["/agent", "/"],
  ])("the agent area starts at the browser's location unless standalone: %s", (browser, agent) => {
    expect(initialAgentLocation(browser)).toBe(agent);
  });

  test.each([
    ["/agent/session/a", "/session/b", { agent: "/session/b", browser: { to: "/session/b", replace: false } }],
    ["/agent/settings", "/session/b", { agent: "/session/b", browser: { to: "/session/b", replace: false } }],
    ["/agent/session/a", "/settings", { browser: { to: "/settings", replace: false } }],
    ["/agent/settings", "/profile/recharge", { browser: { to: "/profile/recharge", replace: true } }],
  ])("navigating from %s to %s", (browser, to, step) => {
    expect(navigationStep(browser, to)).toEqual(step);
  });

  test.each([
    ["/agent/settings", "/session/a", {}],
    ["/agent/session/b", "/session/a", { agent: "/session/b" }],
    ["/agent/session/a", "/session/a", {}],
    ["/agent/session/__pending__", "/session/real", { browser: { to: "/session/real", replace: true } }],
    ["/agent/session/__pending__", "/session/__pending__", {}],
  ])("the browser at %s with the agent area at %s", (browser, agent, step) => {
    expect(afterBrowserMove(browser, agent)).toEqual(step);
  });
});
