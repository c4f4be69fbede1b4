import { describe, expect, it } from "vitest";
import { type AppsMenuFacts, appsMenuItems } from "./appsMenu";

const base: AppsMenuFacts = { tab: "all", favorite: false, installed: false, openable: false, busy: false };
const labels = (facts: Partial<AppsMenuFacts>) =>
  appsMenuItems({ ...base, ...facts }).map((item) =>
    item.kind === "separator" ? "—" : `${item.label}${item.danger ? "!" : ""}`,
  );

describe("card context menu", () => {
  it.each([
    ["not installed", {}, ["收藏应用", "安装", "查看详情"]],
    ["a favourite", { favorite: true }, ["取消收藏", "安装", "查看详情"]],
    ["installed without UI", { installed: true }, ["收藏应用", "查看详情", "卸载!"]],
    [
      "installed, openable, with an update",
      { installed: true, openable: true, updateVersion: "2.0.0" },
      ["收藏应用", "更新到 2.0.0", "打开", "查看详情", "卸载!"],
    ],
    [
      "published, openable",
      { tab: "published", installed: true, openable: true, updateVersion: "2.0.0" },
      ["收藏应用", "打开", "编辑", "查看详情", "—", "下架!"],
    ],
    ["published, not here", { tab: "published" }, ["收藏应用", "编辑", "查看详情", "—", "下架!"]],
  ] as Array<[string, Partial<AppsMenuFacts>, string[]]>)("%s", (_, facts, expected) => {
    expect(labels(facts)).toEqual(expected);
  });

  it("disables every item while the app is busy", () => {
    const items = appsMenuItems({ ...base, installed: true, busy: true });
    expect(items.every((item) => item.kind === "separator" || item.disabled)).toBe(true);
  });
});
