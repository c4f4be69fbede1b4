import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { mergeInstalledApp } from "../appCatalogStore";
import { isVersionNewer } from "../appUpdates";

// How the page's tabs turn the service's lists into what they show.

const STAGE_RANK: Record<string, number> = { release: 0, beta: 1, dev: 2 };
const stageRank = (stage: unknown) =>
  typeof stage === "string" && Object.hasOwn(STAGE_RANK, stage) ? STAGE_RANK[stage] : 3;

/**
 * One entry per app id, in the order the ids first appear: the most settled stage wins, and on an
 * equal stage the newer version.
 */
export function onePerApp(entries: readonly MarketEntry[]): MarketEntry[] {
  const chosen = new Map<string, MarketEntry>();
  for (const entry of entries) {
    const held = chosen.get(entry.id);
    if (!held) {
      chosen.set(entry.id, entry);
      continue;
    }
    const rank = stageRank(entry.stage) - stageRank(held.stage);
    if (rank < 0 || (rank === 0 && isVersionNewer(held.version ?? "", entry.version ?? "")))
      chosen.set(entry.id, entry);
  }
  return [...chosen.values()];
}

const byName = new Intl.Collator(undefined, { sensitivity: "base" });
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The chart when the service has none: the marketplace by rating, then downloads, then name. */
export function fallbackChart(entries: readonly MarketEntry[]): MarketEntry[] {
  return [...entries].sort(
    (a, b) =>
      num(b.rating) - num(a.rating) ||
      num(b.downloads) - num(a.downloads) ||
      byName.compare(a.name ?? "", b.name ?? ""),
  );
}

/** The installed apps, each merged with its marketplace entry. */
export function mineList(installed: readonly InstalledPlugin[], market: readonly MarketEntry[]): MarketEntry[] {
  const byId = new Map(market.map((entry) => [entry.id, entry]));
  return installed.map((app) => mergeInstalledApp(app, byId.get(app.manifest.id)));
}

/** The published tab leaves out what the service says the user does not own. */
export const publishedList = (entries: readonly MarketEntry[]) => entries.filter((entry) => entry.owned !== false);

/** The 7-day downloads of a card, else its total. */
export const cardDownloads = (entry: MarketEntry) => num(entry.downloads_7d ?? entry.downloads);

export const chartDownloads7d = (entries: readonly MarketEntry[]) =>
  entries.reduce((sum, entry) => sum + num(entry.downloads_7d), 0);
