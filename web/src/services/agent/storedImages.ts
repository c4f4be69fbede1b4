import { agentBaseUrl } from "../../native/runtime";

const MAX_DEPTH = 16;
const ASSET_ID = /^[0-9a-f]{64}$/;

function resolveImage(value: Record<string, unknown>): Record<string, unknown> {
  const { path, assetId, url } = value;
  if (typeof path !== "string" || typeof assetId !== "string" || !ASSET_ID.test(assetId)) return value;
  if (typeof url !== "string" || !url.startsWith(`/agent/asset/${assetId}?`)) return value;
  return { ...value, url: new URL(url, `${agentBaseUrl()}/`).toString() };
}

function walk(value: unknown, depth: number): unknown {
  if (depth > MAX_DEPTH || typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) return value.map((item) => walk(item, depth + 1));
  const copy: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) copy[key] = walk(item, depth + 1);
  return resolveImage(copy);
}

/**
 * The engine stores image URLs relative to itself; the page is served from another origin, so they
 * are made absolute before anything renders them. Very deep values are left alone.
 */
export function resolveStoredImageUrls<T>(value: T): T {
  return walk(value, 0) as T;
}
