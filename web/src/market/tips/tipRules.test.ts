import { describe, expect, it } from "vitest";
import { parseTipAmount, tipFailure, tipMessage, tipMessageFits } from "./tipRules";

describe("tip amount", () => {
  it.each([
    ["50", { ok: true, amount: 50 }],
    [" 50 ", { ok: true, amount: 50 }],
    ["1", { ok: true, amount: 1 }],
    ["10000", { ok: true, amount: 10000 }],
    ["007", { ok: true, amount: 7 }],
    ["0", { ok: false, reason: "invalid" }],
    ["10001", { ok: false, reason: "tooLarge" }],
    ["12a", { ok: false, reason: "invalid" }],
    ["1e3", { ok: false, reason: "invalid" }],
    ["-5", { ok: false, reason: "invalid" }],
    ["12.5", { ok: false, reason: "invalid" }],
    ["", { ok: false, reason: "invalid" }],
    ["9007199254740993", { ok: false, reason: "invalid" }],
  ])("reads %j", (text, result) => {
    expect(parseTipAmount(text)).toEqual(result);
  });

  it("sends a trimmed message, nothing when blank, and refuses more than 100 characters", () => {
    expect([tipMessage("  thanks "), tipMessage("   ")]).toEqual(["thanks", undefined]);
    expect([tipMessageFits(` ${"a".repeat(100)} `), tipMessageFits("a".repeat(101))]).toEqual([true, false]);
  });
});

describe("tip failures", () => {
  it.each([
    ["402 with a known balance", { status: 402 }, 50, 30, "apps.tip.errorInsufficient", { shortage: "20" }],
    [
      "the code without the status",
      { status: 400, error: "insufficient_points" },
      12000,
      500,
      "apps.tip.errorInsufficient",
      { shortage: "11,500" },
    ],
    ["a balance above the amount", { status: 402 }, 50, 80, "apps.tip.errorInsufficient", { shortage: "0" }],
    ["402 with an unknown balance", { status: 402 }, 50, undefined, "apps.tip.errorInsufficientUnknown", undefined],
    [
      "402 before another code",
      { status: 402, error: "daily_limit" },
      50,
      30,
      "apps.tip.errorInsufficient",
      { shortage: "20" },
    ],
    [
      "the amount limit",
      { status: 400, error: "amount_limit", max: 5000 },
      50,
      30,
      "apps.tip.errorAmountLimit",
      { max: "5,000" },
    ],
    [
      "the daily limit",
      { status: 400, error: "daily_limit", remaining: 1200 },
      50,
      30,
      "apps.tip.errorDailyLimit",
      { remaining: "1,200" },
    ],
    ["a code before a later status", { status: 429, error: "self_tip" }, 50, 30, "apps.tip.selfTip", undefined],
    ["not published", { status: 400, error: "not_published" }, 50, 30, "apps.tip.errorUnsupported", undefined],
    ["unsupported", { error: "tip_unsupported" }, 50, 30, "apps.tip.errorUnsupported", undefined],
    ["409", { status: 409 }, 50, 30, "apps.tip.errorVoided", undefined],
    ["voided", { status: 400, error: "tip_voided" }, 50, 30, "apps.tip.errorVoided", undefined],
    ["429", { status: 429 }, 50, 30, "apps.tip.errorRateLimited", undefined],
    ["502", { status: 502 }, 50, 30, "apps.tip.errorWallet", undefined],
    ["wallet code", { status: 500, error: "wallet_unavailable" }, 50, 30, "apps.tip.errorWallet", undefined],
    ["401", { status: 401 }, 50, 30, "apps.tip.errorNeedLogin", undefined],
    ["login code", { status: 403, error: "NEED_LOGIN" }, 50, 30, "apps.tip.errorNeedLogin", undefined],
    ["anything else", { status: 500, error: "boom" }, 50, 30, "apps.tip.errorGeneric", undefined],
    ["no answer at all", { message: "offline" }, 50, 30, "apps.tip.errorGeneric", undefined],
  ])("%s", (_name, failure, amount, balance, key, params) => {
    const result = tipFailure({ ok: false, ...failure }, amount, balance);
    expect(result.key).toBe(key);
    expect(result.params).toEqual(params);
  });

  it("shows shortages inline with a way to top up, closes for tips that cannot be, and renews the id only after a void", () => {
    const effect = (failure: Parameters<typeof tipFailure>[0]) => {
      const { inline, recharge, close, renewTipId } = tipFailure(failure, 50, 30);
      return { inline, recharge: !!recharge, close: !!close, renewTipId: !!renewTipId };
    };
    expect(effect({ ok: false, status: 402 })).toEqual({
      inline: true,
      recharge: true,
      close: false,
      renewTipId: false,
    });
    expect(effect({ ok: false, error: "amount_limit" })).toEqual({
      inline: true,
      recharge: false,
      close: false,
      renewTipId: false,
    });
    expect(effect({ ok: false, error: "self_tip" })).toEqual({
      inline: false,
      recharge: false,
      close: true,
      renewTipId: false,
    });
    expect(effect({ ok: false, status: 409 })).toEqual({
      inline: false,
      recharge: false,
      close: false,
      renewTipId: true,
    });
    expect(effect({ ok: false, status: 429 })).toEqual({
      inline: false,
      recharge: false,
      close: false,
      renewTipId: false,
    });
  });
});
