import { utf8Length } from "../services/friends/canonicalJson";

// Links in cards come from other users. Only a plain https address on a public-looking name is
// offered to the system browser, and only after the user has seen that name.

export type OpenOutcome = "opened" | "failed" | "cancelled";

const MAX_LENGTH = 4_096;
const FORBIDDEN = /[\u0000-\u0020\u007f\\]/;
const BAD_PERCENT = /%(?![0-9a-fA-F]{2})/;
const HOST_TEXT = /^[A-Za-z0-9.-]+(?::443)?$/;
const LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const PRIVATE_TOP_LABELS = new Set(["localhost", "local", "internal", "lan", "home", "intranet"]);

/** The host to show when `url` may be opened; undefined when it is refused. */
export function externalLinkHost(url: unknown): string | undefined {
  if (typeof url !== "string" || url.length > MAX_LENGTH) return undefined;
  const bytes = utf8Length(url);
  if (bytes === null || bytes > MAX_LENGTH) return undefined;
  if (FORBIDDEN.test(url) || BAD_PERCENT.test(url) || !url.startsWith("https://")) return undefined;
  const rest = url.slice("https://".length);
  const hostText = rest.slice(0, rest.search(/[/?#]|$/));
  if (!HOST_TEXT.test(hostText)) return undefined;
  const host = hostText.replace(/:443$/, "").toLowerCase();
  if (host.length > 253) return undefined;
  const labels = host.split(".");
  if (labels.length < 2 || !labels.every((label) => LABEL.test(label))) return undefined;
  const top = labels[labels.length - 1];
  if (!/^[a-z]{2,63}$/.test(top) || PRIVATE_TOP_LABELS.has(top)) return undefined;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return undefined;
  }
  if (parsed.protocol !== "https:" || parsed.username || parsed.password) return undefined;
  if (parsed.hostname !== host || (parsed.port !== "" && parsed.port !== "443")) return undefined;
  return host;
}

export interface GuardedOpenDeps {
  /** Asks the user, showing the host; true to go on. */
  confirm(host: string): Promise<boolean>;
  /** The system opener. */
  open(url: string): Promise<unknown>;
  /** Changes when the signed-in identity does. */
  identity(): unknown;
}

export async function guardedOpen(url: unknown, deps: GuardedOpenDeps): Promise<OpenOutcome> {
  const host = externalLinkHost(url);
  if (host === undefined) return "failed";
  const before = deps.identity();
  const confirmed = await deps.confirm(host);
  if (!confirmed || deps.identity() !== before) return "cancelled";
  try {
    await deps.open(url as string);
    return "opened";
  } catch {
    return "failed";
  }
}
