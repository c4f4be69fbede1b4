import type { AgentApi } from "../services/agent";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import type { StorageClient } from "../services/daemon/storage";
import type { UsageServices } from "../usage/usageServices";

/** The engine operations the settings sections call. */
export type SettingsEngine = Pick<
  AgentApi,
  | "listExtensions"
  | "setExtensionEnabled"
  | "installExtension"
  | "getMcp"
  | "putMcp"
  | "listSkills"
  | "setSkillEnabled"
  | "reloadSkills"
  | "listThemes"
  | "importTheme"
  | "auxConfig"
  | "putAuxConfig"
  | "auxModelCatalog"
>;

/**
 * What the settings sections reach outside the page: the engine, the daemon's storage mover, the
 * system opener and the clock. Made once per window; each section makes its own small store from it.
 */
export interface SettingsPageServices {
  engine: SettingsEngine;
  storage: StorageClient;
  /** Opens a folder ("~" allowed) in the file manager; false when nothing could. */
  openPath(path: string): Promise<boolean>;
  /** Opens a web address in the browser; false when nothing could. */
  openUrl(url: string): Promise<boolean>;
  clock: Clock;
  /** The public package registry's search for extensions. */
  extensionSearchUrl: string;
  /** The usage and pricing sources with their page-wide caches. */
  usage: UsageServices;
}

export const [SettingsPageServicesProvider, useSettingsPageServices] =
  createStoreContext<SettingsPageServices>("useSettingsPageServices");

const DEFAULT_PACKAGE_SEARCH = "https://www.npmjs.com/search";

/** The registry search for extension packages; the search page's address is a build setting. */
export function extensionSearchUrl(
  base = (import.meta.env.VITE_VASK_PACKAGE_SEARCH_URL as string | undefined) || DEFAULT_PACKAGE_SEARCH,
): string {
  const url = new URL(base);
  url.searchParams.set("q", "rud extension");
  return url.toString();
}
