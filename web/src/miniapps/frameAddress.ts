import { isValidAppId } from "../shared/appId";

// Where an app's page is loaded from. On a loopback daemon every app gets a host of its own
// ("<label>.localhost"), so each app is its own origin and cannot read another app's storage or
// frames. The label is also how the daemon tells which app a request came from, so it is kept
// exactly as the daemon derives it, even when two ids collide (see `assignFrameLabels`).

export const HOST_QUERY_PARAM = "__vask_host";
const LOOPBACK_HOSTS: ReadonlySet<string> = new Set(["localhost", "127.0.0.1", "[::1]"]);

/** The id in lower case with every run of characters outside a–z, 0–9 and "-" made one "-". */
export function appLabel(appId: string): string {
  return appId.toLowerCase().replace(/[^a-z0-9-]+/g, "-");
}

export interface HostPage {
  /** The page's origin (`location.origin`). */
  origin: string;
  /** The web view's own app origin, e.g. "vask-ui://localhost". */
  appOrigin: string;
  /** The loopback http host the web view's app origin also goes by, e.g. "vask-ui.localhost". */
  appHost: string;
}

/**
 * The host page's origin when it is one an app may talk back to: the web view's app origin, or an
 * http(s) origin on a loopback host or the app host, without credentials. Anything else is left out.
 */
export function recognisedHostOrigin(page: HostPage): string | undefined {
  if (page.origin === page.appOrigin) return page.origin;
  let url: URL;
  try {
    url = new URL(page.origin);
  } catch {
    return undefined;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
  if (url.username || url.password) return undefined;
  const host = url.hostname;
  if (!LOOPBACK_HOSTS.has(host) && host !== page.appHost) return undefined;
  return url.origin;
}

export type FrameAddress = { ok: true; url: string } | { ok: false; reason: string };

/**
 * The desktop or mobile page address of an app. Fails (never throws) for an id outside the rule or
 * an address the URL parser refuses: "xn--zz" makes a host no parser accepts.
 */
export function frameAddress(
  appId: string,
  daemonBase: string,
  page: HostPage | undefined,
  mobile = false,
): FrameAddress {
  if (!isValidAppId(appId)) return { ok: false, reason: `invalid app id ${JSON.stringify(appId)}` };
  let url: URL;
  try {
    url = new URL(`${daemonBase.replace(/\/+$/, "")}/ext/${appId}/${mobile ? "ui-mobile" : "ui"}/index.html`);
    if (LOOPBACK_HOSTS.has(url.hostname)) {
      const port = url.port ? `:${url.port}` : "";
      url = new URL(`${url.protocol}//${appLabel(appId)}.localhost${port}${url.pathname}`);
    }
  } catch {
    return { ok: false, reason: `app ${JSON.stringify(appId)} has no valid address on ${daemonBase}` };
  }
  const host = page ? recognisedHostOrigin(page) : undefined;
  if (host) url.searchParams.set(HOST_QUERY_PARAM, host);
  return { ok: true, url: url.toString() };
}

/**
 * Where messages to a frame may go: the origin of its address, else the daemon's origin. There is
 * deliberately no "*" fallback: a frame whose origin cannot be named gets no messages at all.
 */
export function frameTargetOrigin(src: string, daemonBase: string): string | null {
  for (const candidate of [src, daemonBase]) {
    try {
      const origin = new URL(candidate).origin;
      if (origin !== "null") return origin;
    } catch {
      // try the next
    }
  }
  return null;
}

export interface LabelledApp {
  id: string;
  installedAt?: unknown;
}

export interface LabelAssignment {
  /** Ids that may have frames. */
  framed: Set<string>;
  /** Ids refused an origin, each with the error to log. */
  refused: Map<string, string>;
}

function installedOrder(app: LabelledApp): number {
  const at = app.installedAt;
  const value = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isFinite(value) ? value : Number.POSITIVE_INFINITY;
}

/**
 * Two apps never share an origin. When several listed ids map to one label, only the one installed
 * first (then the smaller id) keeps it; the others get no frame.
 */
export function assignFrameLabels(apps: readonly LabelledApp[]): LabelAssignment {
  const byLabel = new Map<string, LabelledApp[]>();
  for (const app of apps) {
    if (!isValidAppId(app.id)) continue;
    const label = appLabel(app.id);
    const group = byLabel.get(label) ?? [];
    if (!group.some((other) => other.id === app.id)) group.push(app);
    byLabel.set(label, group);
  }
  const framed = new Set<string>();
  const refused = new Map<string, string>();
  for (const [label, group] of byLabel) {
    group.sort((a, b) => installedOrder(a) - installedOrder(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const [first, ...rest] = group;
    framed.add(first.id);
    for (const other of rest)
      refused.set(
        other.id,
        `[Vask] App "${other.id}" 与 "${first.id}" 共用主机 ${label}.localhost，已隔离：两个应用不能共用一个来源`,
      );
  }
  return { framed, refused };
}
