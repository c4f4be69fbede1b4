import { beforeAll, describe, expect, it } from "vitest";
import { accessErrorText, accessRecordOf } from "../../market/access/accessRules";
import { signInAtStandin, useDesktopInfo, useStandin } from "../../test-support/standin";
import { changeAppAccess, readAppAccess } from "./appAccess";
import { searchMarket } from "./marketSearch";

// The access client against the stand-in daemon: the record of an app the user published, the
// three kinds of change, and the refusals the panel words.

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeAll(async () => {
  daemon.role.extensions.reset();
  daemon.role.appAccess.reset();
  await signInAtStandin(daemon.url);
});

const refusal = (answer: { status: number; ok?: unknown; error?: string; message?: string }) => [
  answer.status,
  answer.ok,
  accessErrorText(answer),
];

describe("app access against the stand-in", () => {
  it("reads, grants by phone, revokes and turns public, each answer holding the whole record", async () => {
    const read = await readAppAccess("my-ledger", { timeoutMs: 15_000 });
    expect(accessRecordOf(read.data)).toEqual({ visibility: "private", grants: [] });

    const granted = await changeAppAccess("my-ledger", { grantPhone: " 13800000001 " });
    expect(accessRecordOf(granted.data)?.grants).toEqual([
      { user_id: "u-2001", display_name: "林小满", phone_hint: "138****0001" },
    ]);
    const revoked = await changeAppAccess("my-ledger", { revokeUserId: "u-2001" });
    expect(accessRecordOf(revoked.data)?.grants).toEqual([]);

    await changeAppAccess("my-ledger", { visibility: "public" });
    expect((await readAppAccess("my-ledger")).data).toEqual({ visibility: "public", grants: [] });
    expect((await searchMarket("")).find((e) => e.id === "my-ledger")?.visibility).toBe("public");
    expect(daemon.role.service.log.map((r) => `${r.method} ${r.path}`)).toContain("PUT /ext/market/access/my-ledger");
  });

  it("refuses an unregistered phone and an app of someone else, in the panel's words", async () => {
    expect(refusal(await changeAppAccess("my-ledger", { grantPhone: "13900000000" }))).toEqual([
      404,
      false,
      "该手机号尚未注册 Vask",
    ]);
    expect(refusal(await readAppAccess("weather-glance"))).toEqual([403, false, "只有应用作者可以管理访问权限"]);
  });
});
