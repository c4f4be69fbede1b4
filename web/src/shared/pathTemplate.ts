// Filling a request path template such as
// "/agent/providers/{providerId}/accounts/{credentialId!}/disconnect".
// A placeholder fills one whole segment; its value is percent-encoded, or inserted as given when the
// name carries a "!" (the service expects the id exactly as the caller holds it).
//
// An id must stay its own segment. Checking its spelling is not enough: a URL parser decodes "%2e"
// into a dot segment, turns "\" into "/" and drops tabs and line breaks, so "%2e%2e", "x\..\y" or
// ".\t." all move the request elsewhere. So the filled path is parsed the way the request will be,
// and refused unless every segment comes out where the template put it.

export type PathValues = Readonly<Record<string, string | number | undefined>>;

export type FilledPath = { ok: true; path: string } | { ok: false; reason: "missing" | "invalid"; name: string };

const PLACEHOLDER = /^\{(\w+)(!?)\}$/;
const ESCAPE = /%[0-9A-Fa-f]{2}/g;
// Only the path matters to the verdict, and it is parsed alike on every http origin.
const FALLBACK_BASE = "http://127.0.0.1";

interface Slot {
  text: string;
  /** The placeholder's name; absent for a literal segment. */
  name?: string;
  verbatim?: boolean;
}

const utf8 = (text: string): string =>
  Array.from(new TextEncoder().encode(text), (b) => String.fromCharCode(b)).join("");

/** The bytes a service reads from a segment: escapes decoded, everything else as UTF-8. */
function segmentBytes(segment: string): string {
  let bytes = "";
  let last = 0;
  for (const match of segment.matchAll(ESCAPE)) {
    bytes += utf8(segment.slice(last, match.index)) + String.fromCharCode(parseInt(match[0].slice(1), 16));
    last = match.index + match[0].length;
  }
  return bytes + utf8(segment.slice(last));
}

/** The path's segments after the base's own, as a URL parser reads `base + path`. */
function parsedSegments(base: string, path: string): string[] | undefined {
  const root = URL.canParse(base) ? base : FALLBACK_BASE;
  // The base's path as the concatenation leaves it ("" for a bare origin, "/pre/" for "http://h/pre/").
  const prefix = new URL(`${root}/`).pathname.slice(0, -1);
  const pathname = new URL(root + path).pathname;
  if (!pathname.startsWith(`${prefix}/`)) return undefined;
  return pathname.slice(prefix.length + 1).split("/");
}

/**
 * Whether the placeholder at `index` arrives as its own segment, unchanged, with every other
 * segment of the template where it was (the other placeholders hold a plain stand-in meanwhile).
 */
function keepsItsPlace(slots: Slot[], index: number, base: string): boolean {
  const texts = slots.map((slot, i) => (i === index || slot.name === undefined ? slot.text : "_"));
  const parsed = parsedSegments(base, `/${texts.join("/")}`);
  if (parsed?.length !== texts.length || parsed.some((text, i) => i !== index && text !== texts[i])) return false;
  const slot = slots[index];
  const bytes = segmentBytes(parsed[index]);
  // The parser may only have escaped characters; anything else it changed moved the request.
  if (bytes === "" || bytes !== segmentBytes(slot.text)) return false;
  // An id given as it is reaches the service decoded, so its escapes must not spell a separator either.
  return !slot.verbatim || (bytes !== "." && bytes !== ".." && !/[/\\]/.test(bytes));
}

/**
 * The template with its placeholders filled, checked against the base URL the request goes to.
 * A value that is missing, empty, or would not arrive as its own segment names its placeholder.
 */
export function fillPathTemplate(template: string, values: PathValues, base: string): FilledPath {
  const slots: Slot[] = [];
  for (const segment of template.split("/").slice(1)) {
    const placeholder = PLACEHOLDER.exec(segment);
    if (!placeholder) {
      slots.push({ text: segment });
      continue;
    }
    const [, name, bang] = placeholder;
    const value = values[name];
    if (value === undefined) return { ok: false, reason: "missing", name };
    slots.push({ text: bang ? String(value) : encodeURIComponent(String(value)), name, verbatim: bang === "!" });
  }
  for (const [index, slot] of slots.entries()) {
    if (slot.name !== undefined && !keepsItsPlace(slots, index, base))
      return { ok: false, reason: "invalid", name: slot.name };
  }
  return { ok: true, path: `/${slots.map((slot) => slot.text).join("/")}` };
}
