// Mini-app links ("vask-app://<app id>[/path][?query]") as the transcript reads them. The one
// place that parses them here, so the mini-app area's own module can replace it wholesale.

export interface AppLink {
  appId: string;
  /** "/" and what follows the id, "" when nothing does. */
  path: string;
  /** Without the "?", "" when absent. */
  query: string;
}

const APP_LINK = /^vask-app:\/\/([A-Za-z0-9][A-Za-z0-9._-]*)(\/[^?#\s]*)?(?:\?([^#\s]*))?$/i;

export function parseAppLink(href: string): AppLink | undefined {
  const match = APP_LINK.exec(href.trim());
  if (!match) return undefined;
  return { appId: match[1], path: match[2] ?? "", query: match[3] ?? "" };
}
