import type { TextStorage } from "../native/storage";
import { isRecord } from "../shared/json";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";

// The launcher lists the apps that can be brought back: installed with a UI and not in front.
// Favourites come first by how often they were opened, then the three newest installs (a fresh
// install is what one most likely wants next), then everything else.

export const USAGE_COUNT_KEY = "vask_app_usage_count";
export const LAUNCHER_ROWS = 30;
const NEWEST_SHOWN = 3;

export function readUsageCounts(storage: TextStorage): Record<string, number> {
  try {
    const value = JSON.parse(storage.readText(USAGE_COUNT_KEY) ?? "{}") as unknown;
    return isRecord(value) ? (value as Record<string, number>) : {};
  } catch {
    return {};
  }
}

export function countAppOpened(storage: TextStorage, id: string): void {
  const counts = readUsageCounts(storage);
  const current = Number(counts[id]);
  counts[id] = (Number.isFinite(current) ? current : 0) + 1;
  storage.writeText(USAGE_COUNT_KEY, JSON.stringify(counts));
}

export function isLauncherCandidate(app: AppRecord): boolean {
  return !!app.manifest?.ui && (app.status === "background" || app.status === "stopped");
}

const nameOrder = new Intl.Collator(undefined, { sensitivity: "base" });

function installedAfter(a: unknown, b: unknown): number {
  if (typeof a === "number" && typeof b === "number") return b - a;
  return String(b ?? "").localeCompare(String(a ?? ""));
}

/** The candidates in launcher order. */
export function launcherCandidates(
  apps: readonly AppRecord[],
  isFavorite: (id: string) => boolean,
  usage: Record<string, number>,
): AppRecord[] {
  const uses = (app: AppRecord) => {
    const n = Number(usage[appIdOf(app)]);
    return Number.isFinite(n) ? n : 0;
  };
  const byUse = (a: AppRecord, b: AppRecord) => uses(b) - uses(a) || nameOrder.compare(appNameOf(a), appNameOf(b));
  const candidates = apps.filter(isLauncherCandidate);
  const favorites = candidates.filter((app) => isFavorite(appIdOf(app))).sort(byUse);
  const others = candidates.filter((app) => !isFavorite(appIdOf(app)));
  const newest = [...others]
    .sort((a, b) => installedAfter(a.installedAt, b.installedAt) || appIdOf(a).localeCompare(appIdOf(b)))
    .slice(0, NEWEST_SHOWN);
  const rest = others.filter((app) => !newest.includes(app)).sort(byUse);
  return [...favorites, ...newest, ...rest];
}

/** The rows shown and the count behind "更多 (<n>)" (0 when everything shows). */
export function launcherRows<T>(candidates: readonly T[], expanded: boolean): { rows: T[]; more: number } {
  if (expanded || candidates.length <= LAUNCHER_ROWS) return { rows: [...candidates], more: 0 };
  const shown = LAUNCHER_ROWS - 1;
  return { rows: candidates.slice(0, shown), more: candidates.length - shown };
}
