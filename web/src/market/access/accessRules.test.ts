import { describe, expect, it } from "vitest";
import type { AccessGrant } from "../../services/daemon/appAccess";
import { accessErrorText, accessRecordOf, accessSummaryText } from "./accessRules";

describe("access error texts", () => {
  it.each([
    [{ error: "PHONE_NOT_REGISTERED" }, "该手机号尚未注册 Vask"],
    [{ error: "APP_OWNER_REQUIRED" }, "只有应用作者可以管理访问权限"],
    [{ error: "NEED_LOGIN" }, "请先登录后再管理访问权限"],
    [{ error: "APP_NOT_PUBLISHED" }, "应用发布后才能管理访问权限"],
    [{ error: "APP_OWNER_REQUIRED", message: "Error: 仅作者可操作" }, "仅作者可操作"],
    [{ error: "SOMETHING_NEW" }, "SOMETHING_NEW"],
    [{ error: "constructor" }, "constructor"],
    [{}, "访问权限请求失败，请重试"],
  ])("%j reads %s", (failure, text) => {
    expect(accessErrorText(failure)).toBe(text);
  });

  it.each([
    [{ visibility: "private", grants: [] }, true],
    [{ visibility: "public", grants: [{ user_id: "u1" }] }, true],
    [{ visibility: "hidden", grants: [] }, false],
    [{ visibility: "public" }, false],
    [null, false],
  ])("takes %j as a whole record: %s", (data, whole) => {
    expect(accessRecordOf(data) !== undefined).toBe(whole);
  });
});

describe("the lock badge's summary", () => {
  const grants = (n: number): AccessGrant[] =>
    Array.from({ length: n }, (_, i) => ({ user_id: `u${i}`, display_name: `N${i}`, phone_hint: `13*${i}` }));
  const owned = { owned: true, unpublished: false };

  it.each([
    ["an unpublished app", { owned: true, unpublished: true }, undefined, "私有应用 · 未发布，仅本机可用"],
    ["someone else's app", { owned: false, unpublished: false }, undefined, "私有应用：仅作者与授权用户可使用"],
    ["a read under way", owned, undefined, "私有应用 · 正在查询可访问名单…"],
    ["a failed read", owned, { state: "error" as const }, "私有应用 · 名单查询失败，可在右键菜单「应用权限管理」重试"],
    ["no grants", owned, { state: "ready" as const, grants: [] }, "私有应用 · 仅我自己可访问"],
    [
      "names and phone hints",
      owned,
      {
        state: "ready" as const,
        grants: [
          { user_id: "a", display_name: "Ann", phone_hint: "138****1" },
          { user_id: "b", phone_hint: "139****2" },
        ],
      },
      "私有应用 · 可访问：我、Ann（138****1）、139****2",
    ],
    [
      "five grants",
      owned,
      { state: "ready" as const, grants: grants(5) },
      "私有应用 · 可访问：我、N0（13*0）、N1（13*1）、N2（13*2）、N3（13*3）、N4（13*4）",
    ],
    [
      "six grants",
      owned,
      { state: "ready" as const, grants: grants(6) },
      "私有应用 · 可访问：我、N0（13*0）、N1（13*1）、N2（13*2）、N3（13*3）、N4（13*4） 等 7 人",
    ],
  ])("%s", (_name, app, cached, text) => {
    expect(accessSummaryText(app, cached)).toBe(text);
  });
});
