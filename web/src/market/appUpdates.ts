import type { MarketEntry } from "../services/daemon/extTypes";

// Which installed apps the marketplace has a newer version of, and how that is said to the user.

export interface AppUpdate {
  id: string;
  name: string;
  localVersion: string;
  latestVersion: string;
  stage: string;
  source?: string | null;
  localPath?: string | null;
}

/** The first three numeric parts of a version; "v1.2" reads as 1, 2, 0 and "1.2.3-beta" as 1, 2, 3. */
function versionParts(version: string): number[] {
  const parts = version.replace(/^[vV]/, "").split(/[.-]/);
  return [0, 1, 2].map((i) => {
    const n = Number.parseInt(parts[i] ?? "", 10);
    return Number.isNaN(n) ? 0 : n;
  });
}

/** Whether `b` is newer than `a`, by the first differing of the three numeric parts. */
export function isVersionNewer(a: string, b: string): boolean {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return y[i] > x[i];
  return false;
}

const byName = new Intl.Collator(undefined, { sensitivity: "base" });

/** One update per installed app that the entries show a newer version of: the newest, sorted by name. */
export function collectMarketplaceAppUpdates(entries: readonly MarketEntry[]): AppUpdate[] {
  const found = new Map<string, AppUpdate>();
  for (const entry of entries) {
    const local = entry.localVersion;
    const latest = entry.version;
    if (!entry.installed || !local || !latest || !isVersionNewer(local, latest)) continue;
    const known = found.get(entry.id);
    if (known && !isVersionNewer(known.latestVersion, latest)) continue;
    found.set(entry.id, {
      id: entry.id,
      name: entry.name,
      localVersion: local,
      latestVersion: latest,
      stage: entry.stage || "release",
      source: entry.source,
      localPath: entry.localPath,
    });
  }
  return [...found.values()].sort((a, b) => byName.compare(a.name, b.name));
}

export function formatMarketplaceUpdateSummary(updates: readonly AppUpdate[]): string {
  if (updates.length === 0) return "";
  if (updates.length === 1) return `${updates[0].name} 发布了新版本 ${updates[0].latestVersion}。`;
  const names = updates
    .slice(0, 2)
    .map((u) => u.name)
    .join("、");
  return `${names}等 ${updates.length} 个应用发布了新版本。`;
}

export function formatMarketplaceUpdateTooltip(updates: readonly AppUpdate[], max = 5): string {
  if (updates.length === 0) return "应用";
  if (updates.length === 1) {
    const [u] = updates;
    return [
      `${u.name} 有新版本`,
      "",
      `新版 ${u.latestVersion} 已发布，当前使用的是 ${u.localVersion}。`,
      "点击查看并更新",
    ].join("\n");
  }
  const lines = [`${updates.length} 个应用可以更新`, ""];
  for (const u of updates.slice(0, max)) lines.push(`${u.name}：新版 ${u.latestVersion}`);
  if (updates.length > max) lines.push(`还有 ${updates.length - max} 个应用也有新版本`);
  lines.push("", "点击查看并更新");
  return lines.join("\n");
}
