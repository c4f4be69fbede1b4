import { describe, expect, it } from "vitest";
import type { MarketEntry } from "../services/daemon/extTypes";
import {
  type AppUpdate,
  collectMarketplaceAppUpdates,
  formatMarketplaceUpdateSummary,
  formatMarketplaceUpdateTooltip,
  isVersionNewer,
} from "./appUpdates";

describe("isVersionNewer(a, b): is b newer than a", () => {
  it.each([
    ["v1.2", "1.2.1", true],
    ["1.2.3-beta", "1.2.3", false],
    ["1.2.3", "1.2.3-beta", false],
    ["1.10.0", "1.9.9", false],
    ["1.9.9", "1.10.0", true],
    ["V2", "2.0.0", false],
    ["1.x.0", "1.0.1", true],
    ["1.2.3.9", "1.2.3.10", false],
    ["", "0.0.1", true],
  ])("%s → %s: %s", (a, b, newer) => {
    expect(isVersionNewer(a, b)).toBe(newer);
  });
});

const installedEntry = (
  id: string,
  name: string,
  localVersion: string,
  version: string,
  extra: Partial<MarketEntry> = {},
) => ({
  id,
  name,
  version,
  localVersion,
  installed: true,
  ...extra,
});

describe("collectMarketplaceAppUpdates", () => {
  it("keeps installed apps with a newer version, the newest per app, sorted by name", () => {
    const updates = collectMarketplaceAppUpdates([
      installedEntry("w", "weather", "1.1.0", "1.2.0", { stage: "release" }),
      installedEntry("w", "weather", "1.1.0", "1.3.0", { stage: "beta", source: "market" }),
      installedEntry("w", "weather", "1.1.0", "1.2.5"),
      installedEntry("a", "Éclair", "1.0.0", "1.0.1"),
      installedEntry("b", "apple", "2.0.0", "2.0.0"),
      installedEntry("c", "banana", "1.0.0", "2.0.0", { installed: false }),
      installedEntry("d", "cherry", "", "2.0.0"),
      installedEntry("e", "date", "1.0.0", "1.0.0-rc.1"),
    ]);
    expect(updates).toEqual([
      {
        id: "a",
        name: "Éclair",
        localVersion: "1.0.0",
        latestVersion: "1.0.1",
        stage: "release",
        source: undefined,
        localPath: undefined,
      },
      {
        id: "w",
        name: "weather",
        localVersion: "1.1.0",
        latestVersion: "1.3.0",
        stage: "beta",
        source: "market",
        localPath: undefined,
      },
    ]);
  });
});

const update = (name: string, latestVersion: string, localVersion = "1.0.0"): AppUpdate => ({
  id: name,
  name,
  localVersion,
  latestVersion,
  stage: "release",
});

describe("update texts", () => {
  const one = [update("天气", "1.1.0")];
  const three = [update("天气", "1.1.0"), update("番茄", "2.0.0"), update("便签", "0.4.0")];
  const seven = ["a", "b", "c", "d", "e", "f", "g"].map((n) => update(n, "9.0.0"));

  it.each([
    [[], ""],
    [one, "天气 发布了新版本 1.1.0。"],
    [three, "天气、番茄等 3 个应用发布了新版本。"],
  ])("summary %#", (updates, text) => {
    expect(formatMarketplaceUpdateSummary(updates)).toBe(text);
  });

  it.each([
    [[], 5, "应用"],
    [one, 5, "天气 有新版本\n\n新版 1.1.0 已发布，当前使用的是 1.0.0。\n点击查看并更新"],
    [three, 5, "3 个应用可以更新\n\n天气：新版 1.1.0\n番茄：新版 2.0.0\n便签：新版 0.4.0\n\n点击查看并更新"],
    [
      seven,
      5,
      "7 个应用可以更新\n\na：新版 9.0.0\nb：新版 9.0.0\nc：新版 9.0.0\nd：新版 9.0.0\ne：新版 9.0.0\n还有 2 个应用也有新版本\n\n点击查看并更新",
    ],
    [three, 2, "3 个应用可以更新\n\n天气：新版 1.1.0\n番茄：新版 2.0.0\n还有 1 个应用也有新版本\n\n点击查看并更新"],
  ])("tooltip %#", (updates, max, text) => {
    expect(formatMarketplaceUpdateTooltip(updates, max)).toBe(text);
  });
});
