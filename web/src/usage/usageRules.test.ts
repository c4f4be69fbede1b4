import { describe, expect, test } from "vitest";
import type { StatementRow } from "./billingPool";
import { labelStep, roundedMax, trendSeries } from "./trendSeries";
import {
  creditsNumber,
  formatAmount,
  formatMoney,
  formatQuantity,
  formatTime,
  formatTokens,
  formatUsdPrice,
} from "./usageFormat";
import {
  type ChargeMode,
  type UsageStats,
  chargedUsage,
  rangeStart,
  rankGroups,
  rankRows,
  readStats,
  rowModel,
  sceneKey,
  usageTotals,
} from "./usageRules";

const START = Date.parse("2026-12-10T00:00:00Z");
let nextId = 1;
function row(fields: Partial<StatementRow>): StatementRow {
  return {
    statement_id: nextId++,
    occurred_at: "2026-12-12T08:00:00Z",
    amount_ucr: 1_000_000,
    meter_key: "ai_tokens",
    model: "",
    reason: "",
    metered_unit: "token",
    metered_quantity: 100,
    balance_after_credits: 10,
    ...fields,
  };
}

describe("the model a statement row charged for", () => {
  const long = `m${"x".repeat(127)}`;
  test.each([
    ["own field wins, trimmed", { model: "  glm-5 ", reason: "AI 调用 other（对话）" }, "glm-5"],
    ["no model and no reason", { reason: "" }, ""],
    ["call reason", { reason: "AI 调用 deepseek-v4-pro（会话标题）" }, "deepseek-v4-pro"],
    [
      "call reason with anything in the brackets",
      { reason: "AI 调用 org/model:v1.2_x-y（任意 text (1)）" },
      "org/model:v1.2_x-y",
    ],
    ["image reason", { reason: "AI 生成 2 张（seedream-4）" }, "seedream-4"],
    ["128 characters is the longest id", { reason: `AI 调用 ${long}（对话）` }, long],
    ["129 characters is not an id", { reason: `AI 调用 ${long}y（对话）` }, ""],
    ["an id must start with a letter or digit", { reason: "AI 调用 -model（对话）" }, ""],
    ["forbidden characters", { reason: "AI 调用 mo del（对话）" }, ""],
    ["forbidden characters (semicolon)", { reason: "AI 调用 mo;del（对话）" }, ""],
    ["half-width parentheses do not count", { reason: "AI 调用 deepseek(对话)" }, ""],
    ["image reason without a count", { reason: "AI 生成 张（seedream-4）" }, ""],
  ])("%s", (_name, fields, expected) => {
    expect(rowModel({ model: "", ...fields })).toBe(expected);
  });
});

describe("charged usage", () => {
  const rows = [
    row({ meter_key: "ai_tokens", model: "a", amount_ucr: 2_000_000 }),
    row({
      meter_key: "ai_image",
      reason: "AI 生成 1 张（img-1）",
      amount_ucr: 3_000_000,
      metered_unit: "image",
      metered_quantity: 1,
    }),
    row({ meter_key: "ai_usage", model: "a", amount_ucr: 9_000_000 }),
    row({ meter_key: "recharge", amount_ucr: 9_000_000 }),
    row({ meter_key: "ai_tokens", model: "a", amount_ucr: -5_000_000 }),
    row({ meter_key: "ai_tokens", model: "a", amount_ucr: 1_000_000, occurred_at: "2026-12-09T23:59:59Z" }),
    row({ meter_key: "ai_video", reason: "视频生成", amount_ucr: 500_000 }),
    row({ meter_key: "ai_tokens", model: "a", amount_ucr: 500_000, metered_quantity: Number.NaN }),
  ];
  test.each<[ChargeMode, Array<[string, number, number]>, number, number]>([
    // mode, [model, count, credits], legacy count, total credits
    [
      "all",
      [
        ["img-1", 1, 3],
        ["a", 2, 2.5],
      ],
      1,
      6,
    ],
    ["nonToken", [["img-1", 1, 3]], 1, 3.5],
  ])("mode %s counts the right meter keys, positive amounts from the range start", (mode, models, legacy, total) => {
    const usage = chargedUsage(rows, START, mode);
    expect(usage.models.map((m) => [m.modelId, m.count, m.credits])).toEqual(models);
    expect(usage.legacyCount).toBe(legacy);
    expect(usage.totalCredits).toBeCloseTo(total);
  });

  test("quantities skip values that are not finite; the unit is the first row's", () => {
    const a = chargedUsage(rows, START, "all").models.find((m) => m.modelId === "a");
    expect(a).toMatchObject({ quantity: 100, unit: "token" });
  });
});

describe("formats", () => {
  test.each([
    [-5_000_000, "+", "5", "credit"],
    [1_234_500, "-", "1.23", "charge"],
    [3_400, "-", "0.0034", "charge"],
    [0, "", "0", "zero"],
    [250_000_000, "-", "250", "charge"],
    [10_000, "-", "0.01", "charge"],
    [1, "-", "0.000001", "charge"],
  ])("amount %d ucr shows %s%s", (ucr, sign, text, tone) => {
    expect(formatAmount(ucr)).toEqual({ sign, text, tone });
  });

  test.each([
    [0, "0"],
    [100.4, "100"],
    [-150.6, "-151"],
    [1.5, "1.5"],
    [1.2, "1.2"],
    [0.012, "0.01"],
    [0.0000004, "0"],
  ])("credits %d → %s", (value, text) => {
    expect(creditsNumber(value)).toBe(text);
  });

  test.each([
    [999, "999"],
    [1_000, "1.0k"],
    [15_360, "15.4k"],
    [999_999, "1000.0k"],
    [1_000_000, "1.0M"],
    [2_450_000, "2.5M"],
  ])("tokens %d → %s", (value, text) => {
    expect(formatTokens(value)).toBe(text);
  });

  test.each([
    [12.345, "usd", "$12.35"],
    [0.12345, "usd", "$0.1235"],
    [3, "cny", "¥3.00"],
    [null, "usd", "—"],
    [Number.NaN, "cny", "—"],
  ] as const)("money %s %s → %s", (value, currency, text) => {
    expect(formatMoney(value, currency)).toBe(text);
  });

  test.each([
    [2.19, "$2.19"],
    [0.0042, "$0.0042"],
    [0.00001, "$0.00001"],
    [0.000015, "$0.000015"],
  ])("list price %d → %s", (value, text) => {
    expect(formatUsdPrice(value)).toBe(text);
  });

  test("times: today hours and minutes, another day with month and day", () => {
    const now = new Date(2026, 11, 12, 18, 0).getTime();
    expect(formatTime(new Date(2026, 11, 12, 9, 5).getTime(), now)).toBe("09:05");
    expect(formatTime(new Date(2026, 11, 11, 23, 59).getTime(), now)).toBe("12-11 23:59");
  });

  test.each([
    [1200, "per_request", "1200 次"],
    [2.5, "audio_second", "2.50 秒"],
    [3, "image", "3 张"],
    [7, "frames", "7 frames"],
  ])("quantity %d %s → %s", (value, unit, text) => {
    expect(formatQuantity(value, unit)).toBe(text);
  });

  test.each([
    ["ai_usage", "settings.billing.scene.ai"],
    ["monthly_rent", "settings.billing.scene.monthlyRent"],
    ["proof_render", "settings.billing.scene.proof"],
    ["toString", undefined],
    ["something_else", undefined],
  ])("scene of %s", (key, expected) => {
    expect(sceneKey(key)).toBe(expected);
  });
});

describe("range start", () => {
  test("local midnight of today, 6 and 29 days earlier", () => {
    const now = new Date(2026, 2, 31, 15, 30).getTime();
    expect(new Date(rangeStart("day", now))).toEqual(new Date(2026, 2, 31));
    expect(new Date(rangeStart("week", now))).toEqual(new Date(2026, 2, 25));
    expect(new Date(rangeStart("month", now))).toEqual(new Date(2026, 2, 2));
  });
});

describe("trend scale", () => {
  test.each([
    [[0], 1],
    [[], 1],
    [[7], 10],
    [[11, 3], 20],
    [[21], 25],
    [[26], 50],
    [[1000], 1000],
    [[1001], 2000],
    [[0.3], 0.5],
  ])("rounded maximum of %j is %d", (values, max) => {
    expect(roundedMax(values)).toBeCloseTo(max);
  });

  test.each([
    [1, 1],
    [7, 1],
    [8, 2],
    [30, 5],
  ])("%d points show every %d-th label", (points, step) => {
    expect(labelStep(points)).toBe(step);
  });

  test("series sums the dimension's tokens per date, sorted, labelled without the year", () => {
    const days = [
      { date: "2026-12-02", provider: "rivivu", tokens: 5 },
      { date: "2026-12-01", provider: "openai", tokens: 7 },
      { date: "2026-12-01", provider: "rivivu", tokens: 3 },
    ];
    expect(trendSeries(days, "vask")).toEqual([
      { date: "2026-12-01", label: "12-01", tokens: 3 },
      { date: "2026-12-02", label: "12-02", tokens: 5 },
    ]);
    expect(trendSeries(days, "all").map((p) => p.tokens)).toEqual([10, 5]);
  });
});

describe("ranking", () => {
  const stats: UsageStats = readStats({
    byModel: [
      { modelId: "charged", provider: "rivivu", input: 10, output: 5, tokens: 20, messages: 2 },
      { modelId: "estimated", provider: "rivivu", input: 1_000_000, output: 1_000_000, tokens: 2_000_000, messages: 1 },
      { modelId: "engine-cost", provider: "rivivu", input: 1, output: 1, tokens: 2, costUsd: 0.5, messages: 1 },
      { modelId: "third-a", provider: "openai", tokens: 100, rudCostUsd: 0.2, rudPricing: "priced", messages: 3 },
      { modelId: "third-b", provider: "anthropic", tokens: 900, rudCostUsd: 0.9, rudPricing: "priced", messages: 4 },
      { modelId: "local", provider: "ollama", tokens: 5000, messages: 5 },
    ],
    byDayModel: [],
    totals: {},
    cnyPerUsd: 7,
  });
  const charged = [{ modelId: "charged", count: 2, unit: "token", quantity: 10, credits: 42 }];
  const prices = new Map([["estimated", { inputUsdPerMTok: 1, outputUsdPerMTok: 2 }]]);

  test("charged credits first, then estimates from the price list or the engine's cost", () => {
    const rows = rankRows(charged, stats, "vask", prices, 100);
    expect(rows.map((r) => [r.modelId, r.credits, r.chargedCredits])).toEqual([
      ["estimated", 300, null],
      ["engine-cost", 50, null],
      ["charged", 42, 42],
    ]);
  });

  test("credits stay unknown without the exchange rate; groups split third parties by pricing", () => {
    const rows = rankRows(charged, stats, "all", prices, null);
    expect(rows.find((r) => r.modelId === "estimated")?.credits).toBeNull();
    const groups = rankGroups(rows, "all");
    expect(groups.map((g) => [g.id, g.rows.map((r) => r.modelId), g.total])).toEqual([
      ["vask", ["charged", "engine-cost", "estimated"], 42],
      ["priced", ["third-b", "third-a"], expect.closeTo(1.1)],
      ["unpriced", ["local"], 5000],
    ]);
    expect(rankGroups(rankRows(charged, stats, "third", prices, 100), "third").map((g) => g.id)).toEqual([
      "priced",
      "unpriced",
    ]);
  });

  test("totals: platform credits, or the third parties' kernel cost", () => {
    const vask = rankRows(charged, stats, "vask", prices, 100);
    expect(usageTotals(stats, vask, "vask")).toEqual({ tokens: 2_000_022, messages: 4, spend: 392 });
    const third = rankRows([], stats, "third", prices, 100);
    expect(usageTotals(stats, third, "third")).toEqual({ tokens: 6000, messages: 12, spend: expect.closeTo(1.1) });
  });
});
