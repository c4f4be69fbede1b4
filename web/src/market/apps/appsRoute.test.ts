import { describe, expect, it } from "vitest";
import { routeOfTab, tabFromRoute } from "./appsRoute";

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
});
