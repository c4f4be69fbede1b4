import { describe, expect, it } from "vitest";
import { appMenuItems, createMenuRequests, menuLink } from "./appActionsMenu";

describe("the app actions menu's link", () => {
  it.each([
    ["vask-app://notes/open?id=7", { href: "vask-app://notes/open?id=7", hasAction: true }],
    ["vask-app://notes", { href: "vask-app://notes", hasAction: false }],
    ["vask-app://other/open?id=7", { href: "vask-app://notes", hasAction: false }],
    ["https://example.com", { href: "vask-app://notes", hasAction: false }],
    ["vask-app://notes/../x", { href: "vask-app://notes", hasAction: false }],
    [undefined, { href: "vask-app://notes", hasAction: false }],
  ])("for %j is %j", (href, link) => {
    expect(menuLink("notes", href)).toEqual(link);
  });
});

describe("the app actions menu's items", () => {
  const labels = (state: Parameters<typeof appMenuItems>[0]) => appMenuItems(state).map((item) => item.label);
  const rest = ["复制链接", "检查更新"];
  const tail = ["重新安装", "打开数据存储位置", "浏览器打开", "导航到源码", "AI 设置", "详情", "评论", "卸载"];

  it.each([
    [{ installed: false, linkHasAction: true, favorite: true }, ["安装应用", ...rest, "取消收藏", ...tail]],
    [{ installed: true, linkHasAction: false, favorite: true }, ["打开应用", ...rest, "取消收藏", ...tail]],
    [{ installed: true, linkHasAction: true, favorite: false }, ["打开链接", ...rest, "收藏应用", ...tail]],
  ])("for %j", (state, items) => {
    expect(labels(state)).toEqual(items);
  });

  it("marks only uninstalling as dangerous", () => {
    const danger = appMenuItems({ installed: true, linkHasAction: false, favorite: false }).filter((i) => i.danger);
    expect(danger.map((i) => i.action)).toEqual(["uninstall"]);
  });
});

describe("menu requests", () => {
  it("lets only the latest request open, and none after the dialog closes", () => {
    const requests = createMenuRequests();
    const first = requests.next();
    const second = requests.next();
    expect([requests.isLatest(first), requests.isLatest(second)]).toEqual([false, true]);
    requests.drop();
    expect(requests.isLatest(second)).toBe(false);
    expect(requests.isLatest(requests.next())).toBe(true);
  });
});
