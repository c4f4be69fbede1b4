import { daemonBaseUrl } from "../../native/runtime";
import { daemonFetch } from "./client";
import { extUrl, isValidAppId } from "./extRoutes";

// Images the daemon serves: marketplace icons and screenshots, which the interface never loads from
// the marketplace itself, and installed apps' own icons. The daemon wants its local token, which an
// <img src> cannot send, so they are fetched here and shown from an object URL.

export type MarketAssetKind = "icon" | "screenshots";

export interface MarketAsset {
  id: string;
  kind: MarketAssetKind;
  n: number;
}

/** The marketplace asset a URL names: ".../api/plugins/<id>/(icon|screenshots)[/<n>]". */
export function parseMarketAssetUrl(url: string): MarketAsset | undefined {
  let segments: string[];
  try {
    segments = new URL(url, "http://asset.invalid").pathname.split("/").filter(Boolean);
  } catch {
    return undefined;
  }
  for (let i = 0; i + 3 < segments.length; i++) {
    if (segments[i] !== "api" || segments[i + 1] !== "plugins") continue;
    const kind = segments[i + 3];
    if (kind !== "icon" && kind !== "screenshots") continue;
    const rest = segments.slice(i + 4);
    if (rest.length > 1 || (rest.length === 1 && !/^\d+$/.test(rest[0]))) continue;
    let id: string;
    try {
      id = decodeURIComponent(segments[i + 2]);
    } catch {
      continue;
    }
    if (!isValidAppId(id)) continue;
    return { id, kind, n: rest.length ? Number(rest[0]) : 0 };
  }
  return undefined;
}

/** The address an installed app's icon is read from; raises "应用ID无效" for an id the daemon cannot have. */
export function pluginIconUrl(id: string): string {
  return extUrl("pluginIcon", { params: { id } });
}

/**
 * Where an image source is fetched from with the daemon's token: a marketplace asset from the
 * daemon's relay, a daemon address as it is; undefined for anything else, which is shown unchanged.
 */
export function daemonImageUrl(src: string): string | undefined {
  const asset = parseMarketAssetUrl(src);
  if (asset) return extUrl("marketAsset", { params: { id: asset.id, kind: asset.kind, n: asset.n } });
  const base = daemonBaseUrl();
  return src.startsWith(`${base}/`) ? src : undefined;
}

/** The image's bytes; a non-success status fails. */
export async function fetchDaemonImage(url: string, signal?: AbortSignal): Promise<Blob> {
  const response = await daemonFetch(url, { signal });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

/** How image elements reach the daemon: the one loader, made once per page. */
export interface ImageLoader {
  /** Where `src` is fetched from with the daemon's token, or undefined to show it unchanged. */
  daemonUrlFor(src: string): string | undefined;
  fetchImage(url: string, signal?: AbortSignal): Promise<Blob>;
  /** An installed app's icon address, or undefined for an id the daemon cannot have. */
  appIconUrl(id: string): string | undefined;
}

export function createDaemonImageLoader(): ImageLoader {
  return {
    daemonUrlFor: daemonImageUrl,
    fetchImage: fetchDaemonImage,
    appIconUrl: (id) => (isValidAppId(id) ? pluginIconUrl(id) : undefined),
  };
}
