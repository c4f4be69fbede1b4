import { describe, expect, it } from "vitest";
import { appsLink, routeOfTab, tabFromRoute } from "./appsRoute";

describe("marketplace route", () => {
  it.each([
    [undefined, "leaderboard"],
    ["fresh", "all"],
    ["all", "all"],
    ["mine", "mine"],
    ["published", "published"],
    ["leaderboard", "leaderboard"],
    ["whatever", "leaderboard"],
    ["", "leaderboard"],
    ["constructor", "leaderboard"],
  ])("reads the tab %j as %s", (param, tab) => {
    expect(tabFromRoute(param)).toBe(tab);
  });

  it("navigates to the bare route for the chart and to the tab's route otherwise", () => {
    expect(routeOfTab("leaderboard")).toBe("/apps");
    expect(routeOfTab("mine")).toBe("/apps/mine");
  });

  it.each([
    [{}, "/apps"],
    [{ tab: "all", appId: "demo.notes" }, "/apps/all?app=demo.notes"],
    [{ tab: "leaderboard" }, "/apps/leaderboard"],
    [{ tab: "bogus", appId: "x", section: "reviews" }, "/apps?app=x&section=reviews"],
    [{ tab: "all", appId: "../etc", section: "reviews" }, "/apps/all?section=reviews"],
    [{ tab: "mine", section: "about" }, "/apps/mine"],
  ])("links %j as %s", (link, href) => {
    expect(appsLink(link)).toBe(href);
  });
});
