import { isValidAppId } from "../shared/appId";

// "vask-app://<id>[/<action>][?<params>]": links into mini-apps that the composer, the transcript
// and the apps themselves share. Pure code, so every user gets the same canonical form.

export const APP_LINK_SCHEME = "vask-app://";
export const MAX_APP_LINK_LENGTH = 16_384;
const MAX_ACTION_LENGTH = 512;
const MAX_PARAMS = 64;
const MAX_KEY_LENGTH = 128;
const MAX_VALUE_LENGTH = 4_096;
const FORBIDDEN_KEYS: ReadonlySet<string> = new Set(["__proto__", "prototype", "constructor"]);
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export type AppLinkParams = Record<string, string>;

export interface ParsedAppLink {
  appId: string;
  action: string | null;
  params: AppLinkParams;
  /** The link built again from the parts: its canonical form. */
  href: string;
}

export class AppLinkError extends Error {}

/** URI-component encoding with "!", "'", "(", ")" and "*" escaped too. */
function encodeStrict(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

function validAction(action: string): boolean {
  if (action.length < 1 || action.length > MAX_ACTION_LENGTH) return false;
  if (/[\\?#]/.test(action) || CONTROL.test(action)) return false;
  return action
    .split("/")
    .every((segment) => segment !== "" && segment !== "." && segment !== ".." && segment.trim() === segment);
}

function validKey(key: string): boolean {
  return key.length >= 1 && key.length <= MAX_KEY_LENGTH && !CONTROL.test(key) && !FORBIDDEN_KEYS.has(key);
}

function validValue(value: unknown): value is string {
  return typeof value === "string" && value.length <= MAX_VALUE_LENGTH && !value.includes("\0");
}

/** Builds a link; throws an `AppLinkError` with the reason for any part outside the rules. */
export function buildAppLink(appId: string, action?: string | null, params?: Readonly<AppLinkParams> | null): string {
  if (!isValidAppId(appId)) throw new AppLinkError("Invalid application id");
  const hasAction = action !== undefined && action !== null && action !== "";
  if (hasAction && !validAction(action)) throw new AppLinkError("Invalid application action");
  const keys = params ? Object.keys(params) : [];
  if (keys.length > 0 && !hasAction) throw new AppLinkError("Invalid application parameters");
  if (keys.length > MAX_PARAMS) throw new AppLinkError("Invalid application parameters");
  for (const key of keys)
    if (!validKey(key) || !validValue(params![key])) throw new AppLinkError("Invalid application parameter");
  let link = APP_LINK_SCHEME + appId;
  if (hasAction) link += "/" + action.split("/").map(encodeStrict).join("/");
  if (keys.length > 0) {
    keys.sort();
    link += "?" + keys.map((key) => `${encodeStrict(key)}=${encodeStrict(params![key])}`).join("&");
  }
  if (link.length > MAX_APP_LINK_LENGTH) throw new AppLinkError("Application link is too long");
  return link;
}

function decode(text: string, plusIsSpace: boolean): string | undefined {
  if (/%(?![0-9a-fA-F]{2})/.test(text)) return undefined;
  try {
    return decodeURIComponent(plusIsSpace ? text.replace(/\+/g, " ") : text);
  } catch {
    return undefined;
  }
}

const SHAPE = /^vask-app:\/\/([^/?#]+)(?:\/([^?#]*))?(?:\?([^#]*))?$/i;

/** The parts and canonical form of a link, or undefined for any text that is not a valid link. */
export function parseAppLink(text: string): ParsedAppLink | undefined {
  if (typeof text !== "string" || text.length > MAX_APP_LINK_LENGTH) return undefined;
  if (/\s/.test(text) || CONTROL.test(text)) return undefined;
  const match = SHAPE.exec(text);
  if (!match) return undefined;
  const [, appId, rawAction, rawQuery] = match;
  if (!isValidAppId(appId)) return undefined;
  let action: string | null = null;
  if (rawAction !== undefined) {
    const segments: string[] = [];
    for (const raw of rawAction.split("/")) {
      const segment = decode(raw, false);
      if (!segment || segment.includes("/") || segment.includes("\\")) return undefined;
      segments.push(segment);
    }
    action = segments.join("/");
  }
  const params: AppLinkParams = {};
  if (rawQuery !== undefined) {
    if (action === null) return undefined;
    const parts = rawQuery.split("&");
    if (parts.length > MAX_PARAMS) return undefined;
    for (const part of parts) {
      if (part === "") return undefined;
      const eq = part.indexOf("=");
      const key = decode(eq < 0 ? part : part.slice(0, eq), true);
      const value = decode(eq < 0 ? "" : part.slice(eq + 1), true);
      if (key === undefined || value === undefined || !validKey(key) || !validValue(value)) return undefined;
      if (Object.hasOwn(params, key)) return undefined;
      params[key] = value;
    }
  }
  try {
    return { appId, action, params, href: buildAppLink(appId, action, params) };
  } catch {
    return undefined;
  }
}

/** The link of a whole app. */
export function appLinkOf(appId: string): string {
  return APP_LINK_SCHEME + appId;
}

/** "[name](vask-app://id)", the name's brackets and backslashes escaped and line breaks made spaces. */
export function appLinkMarkdown(appId: string, name: string): string {
  const label = name.replace(/[\\[\]]/g, (c) => `\\${c}`).replace(/[\r\n]/g, " ");
  return `[${label}](${appLinkOf(appId)})`;
}
