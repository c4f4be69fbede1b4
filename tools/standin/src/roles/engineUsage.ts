import type { Service } from "../service.js";
import { type AgentRoute, type Json, ok } from "./engineAgentKit.js";

// The engine's token statistics per range: the platform's own models ("rivivu") beside third-party
// ones the kernel priced and ones it could not, per model and per day. "sync-now" records a sync.
// The control route "/__standin/usage/stats" replaces the model rows (say with none, for the empty
// screen), and DELETE restores the seed.

const DAY = 86_400_000;

interface ModelSeed {
  modelId: string;
  provider: string;
  /** Tokens per day at full use. */
  daily: number;
  priced: boolean;
  usdPerMTok: number;
}

const SEED: ModelSeed[] = [
  { modelId: "deepseek-v4-pro", provider: "rivivu", daily: 182_000, priced: true, usdPerMTok: 1.1 },
  { modelId: "qwen3-max", provider: "rivivu", daily: 64_000, priced: true, usdPerMTok: 2.4 },
  { modelId: "claude-sonnet-4-5", provider: "anthropic", daily: 91_000, priced: true, usdPerMTok: 6 },
  { modelId: "gpt-5-mini", provider: "openai", daily: 23_000, priced: true, usdPerMTok: 0.9 },
  { modelId: "llama-3.3-70b", provider: "ollama", daily: 40_000, priced: false, usdPerMTok: 0 },
];

const DAYS: Record<string, number> = { day: 1, week: 7, month: 30 };

function isoDate(at: number): string {
  const d = new Date(at);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function statsFor(range: string, models: ModelSeed[], lastSyncAt: number | null): Json {
  const days = DAYS[range] ?? 7;
  const now = Date.now();
  const byDayModel: Json[] = [];
  const sums = new Map<string, number>();
  for (let i = days - 1; i >= 0; i--) {
    const date = isoDate(now - i * DAY);
    models.forEach((model, m) => {
      // A weekly rhythm so the chart has a shape; every model skips a day now and then.
      const factor = ((i + m) % 5 === 4 ? 0 : 1) * (0.4 + (((i * 7 + m * 3) % 10) / 10) * 0.9);
      const tokens = Math.round(model.daily * factor);
      if (tokens === 0) return;
      byDayModel.push({ date, provider: model.provider, modelId: model.modelId, tokens });
      sums.set(model.modelId, (sums.get(model.modelId) ?? 0) + tokens);
    });
  }
  const byModel = models
    .filter((model) => sums.has(model.modelId))
    .map((model) => {
      const tokens = sums.get(model.modelId)!;
      const input = Math.round(tokens * 0.7);
      const output = Math.round(tokens * 0.2);
      const cacheRead = Math.round(tokens * 0.08);
      const cacheWrite = tokens - input - output - cacheRead;
      const usd = model.priced ? (tokens * model.usdPerMTok) / 1_000_000 : null;
      return {
        modelId: model.modelId,
        provider: model.provider,
        input,
        output,
        cacheRead,
        cacheWrite,
        tokens,
        messages: Math.max(1, Math.round(tokens / 2_600)),
        costUsd: usd,
        rudCostUsd: model.priced && model.provider !== "rivivu" ? usd : null,
        rudPricing: model.priced ? "priced" : "unpriced",
      };
    });
  const totalTokens = byModel.reduce((s, m) => s + m.tokens, 0);
  return {
    range,
    byModel,
    byDayModel,
    totals: { tokens: totalTokens, messages: byModel.reduce((s, m) => s + m.messages, 0) },
    cnyPerUsd: 7.2,
    generatedAt: now,
    sync: { lastSyncAt },
  };
}

export function registerEngineUsage(route: AgentRoute, service: Service) {
  let models = SEED;
  let lastSyncAt: number | null = null;
  route("GET", "/agent/usage/stats", (req) => ok(statsFor(req.query.get("range") ?? "week", models, lastSyncAt)));
  route("POST", "/agent/usage/sync-now", () => {
    lastSyncAt = Date.now();
    return ok({ ok: true, syncedAt: lastSyncAt });
  });
  service.controlRoute("PUT", "/__standin/usage/stats", (body) => {
    const list = (body as { models?: unknown } | null)?.models;
    models = Array.isArray(list) ? (list as ModelSeed[]) : SEED;
    return ok({ models: models.length });
  });
  service.controlRoute("DELETE", "/__standin/usage/stats", () => {
    models = SEED;
    return ok({ models: models.length });
  });
}
