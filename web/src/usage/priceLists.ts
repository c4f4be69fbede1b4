import { isLoopbackHostname } from "../native/runtime";
import { type Clock, systemClock } from "../shared/clock";
import { isRecord } from "../shared/json";
import type { ModelPrice } from "./usageRules";

// The maker's two public price lists. Each address is a build setting; development builds and tests
// read them from the stand-ins on loopback. They are read with a plain GET: no credentials and none of
// the identity headers the cloud gateway adds, since these lists are the same for everyone.

export const PRICE_LIST_PATH = "/billing/public/price-list";
export const MODEL_PRICING_PATH = "/public/model-pricing";
export const PUBLIC_LIST_TIMEOUT_MS = 15_000;

const BUILD_PRICE_LIST_URL =
  (import.meta.env.VITE_VASK_PRICE_LIST_URL as string | undefined) ?? "http://127.0.0.1:18081";
const BUILD_MODEL_PRICING_URL =
  (import.meta.env.VITE_VASK_MODEL_PRICING_URL as string | undefined) ?? "http://127.0.0.1:18082";

/**
 * The page is a secure context, so a plain-http address on another machine would be blocked as mixed
 * content anyway; it is refused here with a readable reason instead. Loopback stand-ins stay allowed.
 */
export function publicListUrl(base: string, path: string): string {
  const url = new URL(base.trim().replace(/\/+$/, "") + path);
  if (url.protocol === "https:") return url.toString();
  if (url.protocol === "http:" && isLoopbackHostname(url.hostname)) return url.toString();
  throw new Error(`insecure address ${url.origin}`);
}

export const priceListUrl = () => publicListUrl(BUILD_PRICE_LIST_URL, PRICE_LIST_PATH);
export const modelPricingUrl = () => publicListUrl(BUILD_MODEL_PRICING_URL, MODEL_PRICING_PATH);

export interface ServicePrice {
  service_id: string;
  meter_key: string;
  unit_price_ucr: string;
  unit_label: string;
  effective_at: string;
}

export interface PriceRates {
  points_per_usd?: number;
  ucr_per_credit?: number;
  cny_per_credit?: number;
}

export interface ServicePriceList {
  services: ServicePrice[];
  rates: PriceRates;
  asOf?: string;
}

interface Descriptive {
  provider?: string;
  group?: string;
  group_label?: string;
  label?: string;
  description?: string;
  billing?: string;
}

export interface ModelPriceEntry extends Descriptive {
  id: string;
  unit: string;
  inputUsdPerMTok?: number;
  outputUsdPerMTok?: number;
  priceUsdPerUnit?: number;
}

export interface AudioPriceEntry extends Descriptive {
  id: string;
  kind?: string;
  unit?: string;
  priceUsdPerUnit: number;
}

export interface ModelPriceList {
  models: ModelPriceEntry[];
  audioModels: AudioPriceEntry[];
  asOf?: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() || undefined : undefined);
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const asOf = (value: unknown) => (typeof value === "string" && value ? value : undefined);

function unwrap(answer: unknown): unknown {
  return isRecord(answer) && isRecord(answer.data) ? answer.data : answer;
}

function clean<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

/** The service list, or undefined when the answer has no `rates` or no `services`. */
export function normalizeServiceList(answer: unknown): ServicePriceList | undefined {
  const body = unwrap(answer);
  if (!isRecord(body) || !isRecord(body.rates) || !Array.isArray(body.services)) return undefined;
  const services = body.services.flatMap((entry): ServicePrice[] => {
    if (!isRecord(entry)) return [];
    const price = typeof entry.unit_price_ucr === "number" ? String(entry.unit_price_ucr) : entry.unit_price_ucr;
    const fields = {
      service_id: text(entry.service_id),
      meter_key: text(entry.meter_key),
      unit_price_ucr: typeof price === "string" && /^-?\d+$/.test(price.trim()) ? price.trim() : undefined,
      unit_label: text(entry.unit_label) ?? "",
      effective_at: text(entry.effective_at) ?? "",
    };
    if (!fields.service_id || !fields.meter_key || !fields.unit_price_ucr) return [];
    return [fields as ServicePrice];
  });
  const rates = clean({
    points_per_usd: number(body.rates.points_per_usd),
    ucr_per_credit: number(body.rates.ucr_per_credit),
    cny_per_credit: number(body.rates.cny_per_credit),
  });
  return clean({ services, rates, asOf: asOf(body.asOf) });
}

function descriptive(entry: Record<string, unknown>): Descriptive {
  const params = isRecord(entry.params) ? entry.params : {};
  return {
    provider: text(entry.provider),
    group: text(entry.group),
    group_label: text(entry.group_label),
    label: text(entry.label) ?? text(params.label),
    description: text(entry.description),
    billing: text(entry.billing),
  };
}

/** The model list, or undefined when the answer has neither list. */
export function normalizeModelList(answer: unknown): ModelPriceList | undefined {
  const body = unwrap(answer);
  if (!isRecord(body) || (!Array.isArray(body.models) && !Array.isArray(body.audioModels))) return undefined;
  const models = (Array.isArray(body.models) ? body.models : []).flatMap((entry): ModelPriceEntry[] => {
    if (!isRecord(entry)) return [];
    const id = text(entry.id);
    const unit = text(entry.unit);
    if (!id || !unit) return [];
    return [
      clean({
        id,
        unit,
        inputUsdPerMTok: number(entry.inputUsdPerMTok),
        outputUsdPerMTok: number(entry.outputUsdPerMTok),
        priceUsdPerUnit: number(entry.priceUsdPerUnit),
        ...descriptive(entry),
      }),
    ];
  });
  const audioModels = (Array.isArray(body.audioModels) ? body.audioModels : []).flatMap((entry): AudioPriceEntry[] => {
    if (!isRecord(entry)) return [];
    const id = text(entry.id);
    const price = number(entry.priceUsdPerUnit);
    if (!id || price === undefined) return [];
    return [
      clean({ id, kind: text(entry.kind), unit: text(entry.unit), priceUsdPerUnit: price, ...descriptive(entry) }),
    ];
  });
  return clean({ models, audioModels, asOf: asOf(body.asOf) });
}

/** Models priced per million input and output tokens, by id. */
export function modelPriceMap(list: ModelPriceList | undefined): Map<string, ModelPrice> {
  const map = new Map<string, ModelPrice>();
  for (const model of list?.models ?? []) {
    if (model.inputUsdPerMTok !== undefined && model.outputUsdPerMTok !== undefined)
      map.set(model.id, { inputUsdPerMTok: model.inputUsdPerMTok, outputUsdPerMTok: model.outputUsdPerMTok });
  }
  return map;
}

export type Fetch = (input: string, init: RequestInit) => Promise<Response>;

/**
 * GETs one public list and normalises it. Fails with "HTTP <status>" for a non-2xx answer and
 * "bad payload" for a body that is not the list; gives up after 15 s.
 */
export async function fetchPublicList<T>(
  url: string,
  normalize: (answer: unknown) => T | undefined,
  options: { fetch?: Fetch; clock?: Clock } = {},
): Promise<T> {
  const clock = options.clock ?? systemClock;
  const abort = new AbortController();
  const timer = clock.setTimeout(() => abort.abort(new Error("timeout")), PUBLIC_LIST_TIMEOUT_MS);
  const run = options.fetch ?? ((input, init) => fetch(input, init));
  try {
    const response = await run(url, { method: "GET", credentials: "omit", cache: "no-store", signal: abort.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    let body: unknown;
    try {
      body = await response.json();
    } catch {
      throw new Error("bad payload");
    }
    const list = normalize(body);
    if (list === undefined) throw new Error("bad payload");
    return list;
  } catch (error) {
    if (abort.signal.aborted) throw new Error("timeout");
    throw error;
  } finally {
    clock.clearTimeout(timer);
  }
}
