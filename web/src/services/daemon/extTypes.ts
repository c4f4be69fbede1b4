// What the daemon says about installed mini-apps and marketplace entries. Every field but the
// entry's id and name may be missing: the records pass through from services we do not own.

export type PluginStatus = "foreground" | "background" | "stopped" | "disabled";

export interface PluginManifest {
  id: string;
  name: string;
  version?: string;
  type?: string;
  description?: string;
  author?: { name?: string };
  icon?: string;
  ui?: { entry?: string; mobile?: string };
  services?: unknown;
  cloud?: { enabled?: boolean; ownerUserId?: string };
  ownerUserId?: string;
  providers?: unknown[];
  background?: { enabled?: boolean };
  permissions?: string[];
  [key: string]: unknown;
}

export interface InstalledPlugin {
  manifest: PluginManifest;
  status: PluginStatus | string;
  installedAt?: number;
  mobileContentHash?: string | null;
  dataDir?: string;
  rating?: number;
  [key: string]: unknown;
}

export interface MarketEntry {
  id: string;
  name: string;
  version?: string;
  type?: string;
  description?: string;
  author?: unknown;
  developer_name?: string;
  developerName?: string;
  tags?: string[];
  downloads?: number;
  downloads_7d?: number;
  rating?: number;
  rating_count?: number;
  /** "release", "beta", "dev", anything else is still in review. */
  stage?: string;
  installed?: boolean;
  localVersion?: string | null;
  localPath?: string | null;
  source?: string | null;
  status?: string | null;
  visibility?: "public" | "private" | string;
  owned?: boolean;
  iconUrl?: string;
  permissions?: string[];
  changelog?: string;
  changelog_version?: string;
  changelog_at?: string;
  updated_at?: string;
  published_at?: string;
  _semantic_score?: number;
  [key: string]: unknown;
}
