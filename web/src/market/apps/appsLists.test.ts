import { describe, expect, it } from "vitest";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { chartDownloads7d, fallbackChart, mineList, onePerApp, publishedList } from "./appsLists";

const entry = (id: string, fields: Partial<MarketEntry> = {}): MarketEntry => ({ id, name: id, ...fields });

describe("the all list", () => {
  it.each([
    [
      "release beats a newer beta",
      [
        ["1.0.0", "release"],
        ["2.0.0", "beta"],
      ],
      "1.0.0/release",
    ],
    [
      "release beats a newer beta listed first",
      [
        ["2.0.0", "beta"],
        ["1.0.0", "release"],
      ],
      "1.0.0/release",
    ],
    [
      "beta beats dev",
      [
        ["3.0.0", "dev"],
        ["1.0.0", "beta"],
      ],
      "1.0.0/beta",
    ],
    [
      "dev beats an unknown stage",
      [
        ["9.0.0", "review"],
        ["0.1.0", "dev"],
      ],
      "0.1.0/dev",
    ],
    [
      "a missing stage counts as unknown",
      [
        ["9.0.0", undefined],
        ["0.1.0", "dev"],
      ],
      "0.1.0/dev",
    ],
    [
      "equal stages keep the newer version",
      [
        ["1.2.0", "release"],
        ["1.10.0", "release"],
        ["1.9.9", "release"],
      ],
      "1.10.0/release",
    ],
  ])("keeps one entry per id: %s", (_name, versions, kept) => {
    const list = onePerApp(versions.map(([version, stage]) => entry("notes", { version, stage })));
    expect(list.map((e) => `${e.version}/${e.stage}`)).toEqual([kept]);
  });

  it("keeps the order in which ids first appear", () => {
    const list = onePerApp([entry("b"), entry("a"), entry("b", { version: "2.0.0" })]);
    expect(list.map((e) => e.id)).toEqual(["b", "a"]);
  });
});

describe("the chart without chart data", () => {
  it("sorts by rating, then downloads, then name ignoring case and accents", () => {
    const list = fallbackChart([
      entry("z", { name: "Zeta", rating: 4, downloads: 10 }),
      entry("b", { name: "beta", rating: 4, downloads: 50 }),
      entry("e", { name: "Éclair", rating: 4, downloads: 50 }),
      entry("a", { name: "Alpha", rating: 4, downloads: 50 }),
      entry("n", { name: "NoRating" }),
      entry("t", { name: "Top", rating: 5 }),
    ]);
    expect(list.map((e) => e.id)).toEqual(["t", "a", "b", "e", "z", "n"]);
  });

  it("sums the 7-day downloads, missing ones as zero", () => {
    expect(chartDownloads7d([entry("a", { downloads_7d: 1200 }), entry("b"), entry("c", { downloads_7d: 3 })])).toBe(
      1203,
    );
  });
});

describe("mine and published", () => {
  const installed = (id: string): InstalledPlugin => ({
    manifest: { id, name: `local ${id}`, version: "0.1.0" },
    status: "stopped",
  });

  it("shows every installed app, with its marketplace entry where one exists", () => {
    const list = mineList(
      [installed("a"), installed("b")],
      [entry("b", { name: "Market B", version: "0.2.0" }), entry("c")],
    );
    expect(list.map((e) => [e.id, e.name])).toEqual([
      ["a", "local a"],
      ["b", "Market B"],
    ]);
  });

  it("leaves out only entries marked as not owned", () => {
    const list = publishedList([entry("a", { owned: true }), entry("b", { owned: false }), entry("c")]);
    expect(list.map((e) => e.id)).toEqual(["a", "c"]);
  });
});
