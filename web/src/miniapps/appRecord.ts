// The fields of an installed app's record (the daemon's "/ext/list") that the frames read.

export interface AppManifest {
  id?: string;
  name?: string;
  icon?: unknown;
  ui?: { entry?: unknown; mobile?: unknown };
  services?: unknown;
  cloud?: { enabled?: unknown; ownerUserId?: unknown };
  ownerUserId?: unknown;
  providers?: unknown;
  background?: { enabled?: unknown };
  author?: { name?: unknown };
}

export interface AppRecord {
  manifest?: AppManifest;
  status?: string;
  installedAt?: unknown;
  mobileContentHash?: unknown;
}

export function appIdOf(app: AppRecord): string {
  return typeof app.manifest?.id === "string" ? app.manifest.id : "";
}

/** The name shown for the app: its manifest name, else its id. */
export function appNameOf(app: AppRecord): string {
  const name = app.manifest?.name;
  return typeof name === "string" && name ? name : appIdOf(app);
}

export const MOBILE_KEY_SUFFIX = "#mobile";

export function frameKey(appId: string, mobile = false): string {
  return mobile ? appId + MOBILE_KEY_SUFFIX : appId;
}
