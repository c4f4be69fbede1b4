import { Service } from "../service.js";

// The maker's two public price lists, each on its own port as in production (where they are two
// hosts). Anyone may read them: no token is checked, and any origin may. Failures (500, a body that
// is not the list, an answer that never comes) are the ordinary switchable faults of each service.

export const PRICE_LIST_PORT = 18081;
export const MODEL_PRICING_PORT = 18082;

const AS_OF = "2026-12-01T00:00:00Z";

export const SERVICE_PRICE_LIST = {
  asOf: AS_OF,
  rates: { points_per_usd: 100, ucr_per_credit: 1_000_000, cny_per_credit: 0.072 },
  services: [
    {
      service_id: "vask-agent",
      meter_key: "ai_tokens",
      unit_price_ucr: "2",
      unit_label: "token",
      effective_at: "2026-11-01T00:00:00Z",
    },
    {
      service_id: "vask-image",
      meter_key: "ai_image",
      unit_price_ucr: "40000",
      unit_label: "张",
      effective_at: "2026-11-01T00:00:00Z",
    },
    {
      service_id: "vask-apps",
      meter_key: "app_create",
      unit_price_ucr: "5000000",
      unit_label: "个",
      effective_at: "2026-10-15T00:00:00Z",
    },
    // Missing its meter key: a list entry the page must drop.
    { service_id: "vask-broken", unit_price_ucr: "1", unit_label: "次" },
  ],
};

export const MODEL_PRICE_LIST = {
  asOf: AS_OF,
  models: [
    {
      id: "deepseek-v4-pro",
      unit: "token",
      inputUsdPerMTok: 0.55,
      outputUsdPerMTok: 2.19,
      provider: "DeepSeek",
      group: "text",
      billing: "token",
      label: "DeepSeek V4 Pro",
    },
    {
      id: "qwen3-max",
      unit: "token",
      inputUsdPerMTok: 1.2,
      outputUsdPerMTok: 6,
      provider: "Qwen",
      group: "text",
      billing: "token",
    },
    {
      id: "seedream-4",
      unit: "image",
      priceUsdPerUnit: 0.03,
      provider: "ByteDance",
      group: "image",
      billing: "image",
      params: { label: "Seedream 4" },
    },
    { id: "kling-video", unit: "second", priceUsdPerUnit: 0.0042, group: "video", billing: "video_second" },
    { id: "no-unit-model", provider: "Qwen" },
  ],
  audioModels: [
    {
      id: "cosyvoice-tts",
      kind: "tts",
      unit: "character",
      priceUsdPerUnit: 0.000015,
      provider: "Qwen",
      group: "audio",
      billing: "character",
      description: "  语音合成  ",
    },
  ],
};

export function createPublicPrices(): { priceList: Service; modelPricing: Service } {
  const priceList = new Service({ name: "price-list", allowedOrigins: ["*"] }).route(
    "GET",
    "/billing/public/price-list",
    () => ({ status: 200, json: SERVICE_PRICE_LIST }),
  );
  const modelPricing = new Service({ name: "model-pricing", allowedOrigins: ["*"] }).route(
    "GET",
    "/public/model-pricing",
    () => ({ status: 200, json: MODEL_PRICE_LIST }),
  );
  return { priceList, modelPricing };
}
