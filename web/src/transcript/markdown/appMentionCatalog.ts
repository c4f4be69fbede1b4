import { libraryArrived, markWaiting } from "./libraries";

// Whether the app a mention names is installed. The page hands over its app catalogue; the first
// text with a mention loads it once, and the blocks drawn meanwhile are drawn again when it is known.

export interface MentionCatalog {
  load(): Promise<unknown>;
  installed(appId: string): boolean;
}

let source: MentionCatalog | undefined;
let state: "unknown" | "loading" | "known" = "unknown";

export function setMentionCatalog(catalog: MentionCatalog | undefined): void {
  source = catalog;
  state = "unknown";
}

/** True for an installed app; false for one that is not, or while the catalogue is not known yet. */
export function mentionedAppInstalled(appId: string): boolean {
  if (!source) return false;
  if (state === "known") return source.installed(appId);
  if (state === "unknown") {
    state = "loading";
    const loading = source;
    void loading
      .load()
      .catch(() => undefined)
      .then(() => {
        if (source !== loading) return;
        state = "known";
        libraryArrived();
      });
  }
  markWaiting();
  return false;
}
