import type { KeyRest, TextKey } from "../i18n";
import { isRecord } from "../shared/json";
import { type StatementRow, UCR_PER_CREDIT, rowTime } from "./billingPool";
import type { UsageRange } from "./usageCache";

// What the usage section computes from the engine's statistics, the statement and the price lists.

export type Dimension = "all" | "vask" | "third";
export type ChargeMode = "all" | "nonToken";

/** The platform's own provider; every other provider is a third party. */
export const PLATFORM_PROVIDER = "rivivu";

export function providerClass(provider: string): "vask" | "third" {
  return provider === PLATFORM_PROVIDER ? "vask" : "third";
}

export function inDimension(provider: string, dimension: Dimension): boolean {
  return dimension === "all" || providerClass(provider) === dimension;
}

/** Local midnight of today, 6 days earlier for a week, 29 for a month. */
export function rangeStart(range: UsageRange, now: number): number {
  const day = new Date(now);
  day.setHours(0, 0, 0, 0);
  day.setDate(day.getDate() - (range === "week" ? 6 : range === "month" ? 29 : 0));
  return day.getTime();
}

export interface ModelUsage {
  modelId: string;
  provider: string;
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  tokens: number;
  messages: number;
  costUsd: number | null;
  rudCostUsd: number | null;
  rudPriced: boolean;
}

export interface DayUsage {
  date: string;
  provider: string;
  tokens: number;
}

export interface UsageStats {
  byModel: ModelUsage[];
  byDayModel: DayUsage[];
  totals: Record<string, unknown>;
  cnyPerUsd: number | null;
  generatedAt: number | null;
  /** Present when the engine syncs usage; lastSyncAt null before the first sync. */
  sync: { lastSyncAt: number | null } | null;
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const maybe = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const str = (value: unknown): string => (typeof value === "string" ? value : "");

function time(value: unknown): number | null {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value) {
    const at = Date.parse(value);
    return Number.isFinite(at) ? at : null;
  }
  return null;
}

/** The statistics as stored and shown; the cache check has already seen the three required keys. */
export function readStats(value: unknown): UsageStats {
  const body = isRecord(value) ? value : {};
  const list = (key: string) => (Array.isArray(body[key]) ? (body[key] as unknown[]).filter(isRecord) : []);
  return {
    byModel: list("byModel").flatMap((m) => {
      const modelId = str(m.modelId);
      if (!modelId) return [];
      return [
        {
          modelId,
          provider: str(m.provider),
          input: num(m.input),
          output: num(m.output),
          cacheRead: num(m.cacheRead),
          cacheWrite: num(m.cacheWrite),
          tokens: num(m.tokens),
          messages: num(m.messages),
          costUsd: maybe(m.costUsd),
          rudCostUsd: maybe(m.rudCostUsd),
          rudPriced: m.rudPricing === "priced",
        },
      ];
    }),
    byDayModel: list("byDayModel").map((d) => ({
      date: str(d.date),
      provider: str(d.provider),
      tokens: num(d.tokens),
    })),
    totals: isRecord(body.totals) ? body.totals : {},
    cnyPerUsd: maybe(body.cnyPerUsd),
    generatedAt: time(body.generatedAt),
    sync: isRecord(body.sync) ? { lastSyncAt: time(body.sync.lastSyncAt) } : null,
  };
}

const MODEL_ID = "[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}";
const CALL_REASON = new RegExp(`^AI 调用 (${MODEL_ID})（[^）]*）`);
const IMAGE_REASON = new RegExp(`^AI 生成 \\d+ 张（(${MODEL_ID})）`);

/** The model a statement row charged for: its own field, else the one its reason names. */
export function rowModel(row: Pick<StatementRow, "model" | "reason">): string {
  const own = row.model.trim();
  if (own) return own;
  const reason = row.reason.trim();
  return CALL_REASON.exec(reason)?.[1] ?? IMAGE_REASON.exec(reason)?.[1] ?? "";
}

export function countsAsCharge(meterKey: string, mode: ChargeMode): boolean {
  if (!meterKey.startsWith("ai_") || meterKey === "ai_usage") return false;
  return mode === "all" || meterKey !== "ai_tokens";
}

export interface ChargedModel {
  modelId: string;
  count: number;
  unit: string;
  quantity: number;
  credits: number;
}

export interface ChargedUsage {
  models: ChargedModel[];
  legacyCount: number;
  legacyCredits: number;
  totalCredits: number;
}

/** What the statement charged since `start`, per model, most credits first. */
export function chargedUsage(rows: StatementRow[], start: number, mode: ChargeMode): ChargedUsage {
  const models = new Map<string, ChargedModel>();
  let legacyCount = 0;
  let legacyUcr = 0;
  let totalUcr = 0;
  for (const row of rows) {
    if (!(row.amount_ucr > 0) || rowTime(row) < start || !countsAsCharge(row.meter_key, mode)) continue;
    totalUcr += row.amount_ucr;
    const id = rowModel(row);
    if (!id) {
      legacyCount += 1;
      legacyUcr += row.amount_ucr;
      continue;
    }
    let entry = models.get(id);
    if (!entry) {
      entry = { modelId: id, count: 0, unit: row.metered_unit, quantity: 0, credits: 0 };
      models.set(id, entry);
    }
    entry.count += 1;
    if (row.metered_quantity !== null && Number.isFinite(row.metered_quantity)) entry.quantity += row.metered_quantity;
    entry.credits += row.amount_ucr / UCR_PER_CREDIT;
  }
  return {
    models: [...models.values()].sort((a, b) => b.credits - a.credits),
    legacyCount,
    legacyCredits: legacyUcr / UCR_PER_CREDIT,
    totalCredits: totalUcr / UCR_PER_CREDIT,
  };
}

export interface ModelPrice {
  inputUsdPerMTok: number;
  outputUsdPerMTok: number;
}

export interface RankRow {
  modelId: string;
  provider: string;
  input: number;
  output: number;
  cached: number;
  tokens: number;
  messages: number;
  costUsd: number | null;
  rudCostUsd: number | null;
  rudPriced: boolean;
  /** Charged by the statement; null when only estimated or unknown. */
  chargedCredits: number | null;
  /** Charged credits, else the estimate; null when unknown. */
  credits: number | null;
  count: number;
  unit: string;
  quantity: number;
}

/** USD cost from the model price list, else the engine's own figure. */
export function estimateUsd(
  row: Pick<RankRow, "modelId" | "input" | "output" | "costUsd">,
  prices: Map<string, ModelPrice>,
): number | null {
  const price = prices.get(row.modelId);
  if (price) return (row.input * price.inputUsdPerMTok + row.output * price.outputUsdPerMTok) / 1_000_000;
  return row.costUsd;
}

/** The ranking's rows: charged platform models, then the engine's models of the dimension merged in. */
export function rankRows(
  charged: ChargedModel[],
  stats: UsageStats,
  dimension: Dimension,
  prices: Map<string, ModelPrice>,
  pointsPerUsd: number | null,
): RankRow[] {
  const rows = new Map<string, RankRow>();
  const blank = (modelId: string, provider: string): RankRow => ({
    modelId,
    provider,
    input: 0,
    output: 0,
    cached: 0,
    tokens: 0,
    messages: 0,
    costUsd: null,
    rudCostUsd: null,
    rudPriced: false,
    chargedCredits: null,
    credits: null,
    count: 0,
    unit: "",
    quantity: 0,
  });
  if (dimension !== "third") {
    for (const model of charged) {
      rows.set(model.modelId, {
        ...blank(model.modelId, PLATFORM_PROVIDER),
        chargedCredits: model.credits,
        count: model.count,
        unit: model.unit,
        quantity: model.quantity,
      });
    }
  }
  for (const m of stats.byModel) {
    if (!inDimension(m.provider, dimension)) continue;
    const row = rows.get(m.modelId) ?? blank(m.modelId, m.provider);
    rows.set(m.modelId, {
      ...row,
      provider: row.chargedCredits !== null ? row.provider : m.provider,
      input: m.input,
      output: m.output,
      cached: m.cacheRead + m.cacheWrite,
      tokens: m.tokens,
      messages: m.messages,
      costUsd: m.costUsd,
      rudCostUsd: m.rudCostUsd,
      rudPriced: m.rudPriced,
    });
  }
  const out = [...rows.values()].map((row) => {
    if (row.chargedCredits !== null) return { ...row, credits: row.chargedCredits };
    const usd = estimateUsd(row, prices);
    return { ...row, credits: usd !== null && pointsPerUsd !== null ? usd * pointsPerUsd : null };
  });
  const weight = (row: RankRow) => row.credits ?? row.costUsd ?? 0;
  return out.sort(
    (a, b) =>
      weight(b) - weight(a) || b.tokens - a.tokens || (a.modelId < b.modelId ? -1 : a.modelId > b.modelId ? 1 : 0),
  );
}

export type GroupId = "vask" | "priced" | "unpriced";

export interface RankGroup {
  id: GroupId;
  rows: RankRow[];
  /** Credits ("vask"), kernel USD ("priced") or tokens ("unpriced"). */
  total: number;
  /** Each row's value in the group's measure. */
  value(row: RankRow): number;
}

const byId = (a: RankRow, b: RankRow) => (a.modelId < b.modelId ? -1 : a.modelId > b.modelId ? 1 : 0);

export function rankGroups(rows: RankRow[], dimension: Dimension): RankGroup[] {
  const groups: RankGroup[] = [];
  if (dimension !== "third") {
    const vask = rows.filter((row) => providerClass(row.provider) === "vask");
    const value = (row: RankRow) => row.credits ?? 0;
    groups.push({ id: "vask", rows: vask, total: vask.reduce((s, r) => s + value(r), 0), value });
  }
  const third = rows.filter((row) => providerClass(row.provider) === "third");
  const priced = third
    .filter((row) => row.rudPriced)
    .sort((a, b) => (b.rudCostUsd ?? 0) - (a.rudCostUsd ?? 0) || b.tokens - a.tokens || byId(a, b));
  const unpriced = third.filter((row) => !row.rudPriced).sort((a, b) => b.tokens - a.tokens || byId(a, b));
  const usd = (row: RankRow) => row.rudCostUsd ?? 0;
  const tokens = (row: RankRow) => row.tokens;
  groups.push({ id: "priced", rows: priced, total: priced.reduce((s, r) => s + usd(r), 0), value: usd });
  groups.push({ id: "unpriced", rows: unpriced, total: unpriced.reduce((s, r) => s + tokens(r), 0), value: tokens });
  return groups.filter((group) => group.rows.length > 0);
}

/** A row's share bar, 0..1. */
export function share(value: number, total: number): number {
  return total > 0 ? Math.max(0, Math.min(1, value / total)) : 0;
}

export interface UsageTotals {
  tokens: number;
  messages: number;
  /** Platform credits, or the third-party kernel cost in USD for dimension "third". */
  spend: number | null;
}

export function usageTotals(stats: UsageStats, rows: RankRow[], dimension: Dimension): UsageTotals {
  const models = stats.byModel.filter((m) => inDimension(m.provider, dimension));
  const tokens = models.reduce((s, m) => s + m.tokens, 0);
  const messages = models.reduce((s, m) => s + m.messages, 0);
  if (dimension === "third") {
    const priced = models.filter((m) => m.rudCostUsd !== null);
    return { tokens, messages, spend: priced.length ? priced.reduce((s, m) => s + (m.rudCostUsd ?? 0), 0) : null };
  }
  const platform = rows.filter((row) => providerClass(row.provider) === "vask" && row.credits !== null);
  return { tokens, messages, spend: platform.length ? platform.reduce((s, r) => s + (r.credits ?? 0), 0) : 0 };
}

const SCENES: Record<string, KeyRest<TextKey, "settings.billing.scene.">> = {
  ai_usage: "ai",
  ai_tokens: "ai",
  app_create: "appCreate",
  monthly_rent: "monthlyRent",
  recharge: "recharge",
  signup_grant: "grant",
  app_tip: "tip",
  admin_adjust: "adjust",
};

/** The text key of a meter key's scene, or undefined to show the raw key. */
export function sceneKey(meterKey: string): TextKey | undefined {
  const scene = Object.hasOwn(SCENES, meterKey)
    ? SCENES[meterKey]
    : meterKey.startsWith("proof_")
      ? "proof"
      : undefined;
  return scene ? `settings.billing.scene.${scene}` : undefined;
}
