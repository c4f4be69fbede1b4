import { isRecord } from "../../shared/json";
import { extFetch } from "./extRoutes";
import type { MarketEntry } from "./extTypes";

// Marketplace search through the daemon: keyword search, and the semantic search that falls back
// to it. A search aborted once its answer is in still ends in the abort reason.

export type MarketSearchErrorKind = "http" | "payload";

export class MarketSearchError extends Error {
  override readonly name = "MarketSearchError";

  constructor(
    message: string,
    readonly kind: MarketSearchErrorKind,
    readonly status?: number,
  ) {
    super(message);
  }
}

export const MARKET_SORTS = [
  "published_at_desc",
  "published_at_asc",
  "downloads_desc",
  "downloads_asc",
  "rating_desc",
  "rating_asc",
  "name_asc",
  "name_desc",
] as const;

export type MarketSort = (typeof MARKET_SORTS)[number];

export interface MarketSearchOptions {
  stage?: string;
  /** Keyword search only. */
  sort?: MarketSort;
  signal?: AbortSignal;
}

const PAYLOAD_TEXT = "应用搜索返回内容无效";

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The search was aborted", "AbortError");
}

function entriesOf(body: unknown): MarketEntry[] {
  let list: unknown;
  if (Array.isArray(body)) list = body;
  else if (isRecord(body)) {
    if (body.ok === false || body.error) throw new MarketSearchError(PAYLOAD_TEXT, "payload");
    list = [body.results, body.plugins, body.data].find(Array.isArray);
  }
  if (!Array.isArray(list)) throw new MarketSearchError(PAYLOAD_TEXT, "payload");
  for (const entry of list) {
    if (!isRecord(entry) || typeof entry.id !== "string" || typeof entry.name !== "string")
      throw new MarketSearchError(PAYLOAD_TEXT, "payload");
  }
  return list as MarketEntry[];
}

async function request(kind: "search" | "semantic", query: string, options: MarketSearchOptions) {
  const { signal } = options;
  if (signal?.aborted) throw abortReason(signal);
  const response = await extFetch(kind === "search" ? "searchKeyword" : "searchSemantic", {
    query: { q: query, stage: options.stage, ...(kind === "search" ? { sort: options.sort } : {}) },
    signal,
  });
  if (!response.ok) throw new MarketSearchError(`应用搜索请求失败（HTTP ${response.status}）`, "http", response.status);
  let body: unknown;
  let parsed = true;
  try {
    body = await response.json();
  } catch {
    if (signal?.aborted) throw abortReason(signal);
    parsed = false;
  }
  if (signal?.aborted) throw abortReason(signal);
  if (!parsed) throw new MarketSearchError(PAYLOAD_TEXT, "payload");
  return entriesOf(body);
}

/** Keyword search; fails with a MarketSearchError or the abort reason. */
export function searchMarket(query: string, options: MarketSearchOptions = {}): Promise<MarketEntry[]> {
  return request("search", query, options);
}

/** The semantic search's entries when it finds any, else the keyword search's. */
export async function searchApplications(query: string, options: MarketSearchOptions = {}): Promise<MarketEntry[]> {
  try {
    const found = await request("semantic", query, options);
    if (found.length > 0) return found;
  } catch (error) {
    if (options.signal?.aborted) throw error;
  }
  return request("search", query, options);
}
