import { splitPathLine } from "../../links";

// Finding file paths and web addresses in running text. Replies quote paths and URLs inside
// Chinese sentences, so CJK punctuation ends them just as blanks do.

const CJK_PUNCTUATION =
  "\\u3000-\\u303F\\uFF00-\\uFF0F\\uFF1A-\\uFF20\\uFF3B-\\uFF40\\uFF5B-\\uFF65\\u2018-\\u201F\\u2026";
const CJK = `\\u2E80-\\u9FFF\\uAC00-\\uD7AF\\uF900-\\uFAFF\\uFE30-\\uFE4F\\uFF00-\\uFFEF${CJK_PUNCTUATION}`;

const PATH_RUN = new RegExp(`^[^\\s"'\`|<>*${CJK_PUNCTUATION}]+`);
const TRAILING = new RegExp(`[.,;:!?)\\]}'"~_${CJK_PUNCTUATION}]$`);
const FILE_NAME = /(?:^|[\\/])[^\\/]*[^\\/.]\.[A-Za-z0-9]{1,10}$/;

const START = String.raw`file:\/\/|[A-Za-z]:[\\/]|\\\\|~\/|\/|[\w.\-@+\u00C0-\u2DFF]+[\\/]`;
const NOT_AFTER = String.raw`(?<![\w:./\-@+\u00C0-\u2DFF])`;

/**
 * Where a path may begin. It must not find one inside a URL ("https://x/…"): the text before a
 * candidate is cut off there, which would hide the URL from the address tokenizer.
 */
export const PATH_START = new RegExp(`${NOT_AFTER}(?:${START})`);
const STARTS_PATH = new RegExp(`^(?:${START})`);

export interface FoundPath {
  /** The text the link covers. */
  raw: string;
  path: string;
  line?: number;
}

/** A path may not continue a word, a URL ("http://x/…") or another path. */
export function mayStartPath(previous: string | undefined): boolean {
  return previous === undefined || !/[\w:./-]/.test(previous);
}

function cutTrailing(text: string): string {
  let cut = text;
  while (cut && TRAILING.test(cut)) cut = cut.slice(0, -1);
  return cut;
}

function acceptedForm(path: string): boolean {
  if (path.length < 4 || !/[\\/]/.test(path)) return false;
  if (/^file:\/\/./i.test(path)) return true;
  if (/^[A-Za-z]:[\\/]/.test(path) || /^\\\\[^\\]/.test(path) || path.startsWith("~/")) return true;
  if (/^[a-z][a-z0-9+.-]*:/i.test(path) || /^www\./i.test(path)) return false;
  if (path.startsWith("/")) {
    if (path.startsWith("//")) return false;
    const segments = path.split("/").filter(Boolean);
    return segments.length >= 3 || path.endsWith("/") || FILE_NAME.test(path);
  }
  return FILE_NAME.test(path);
}

/** The path at the start of `text`, with its line, or undefined. */
export function findPath(text: string): FoundPath | undefined {
  if (!STARTS_PATH.test(text)) return undefined;
  const run = PATH_RUN.exec(text);
  if (!run) return undefined;
  const raw = cutTrailing(run[0]);
  const split = splitPathLine(raw);
  const path = split.line === undefined ? raw : cutTrailing(split.path);
  if (split.line !== undefined && path !== split.path) return undefined;
  if (!acceptedForm(path)) return undefined;
  return split.line === undefined ? { raw, path } : { raw, path, line: split.line };
}

/** `text` is one path and nothing else (a code span holding a path). */
export function wholePath(text: string): FoundPath | undefined {
  const found = findPath(text);
  return found && found.raw === text ? found : undefined;
}

const URL_RUN = new RegExp(`^(?:https?:\\/\\/|www\\.)[^\\s<>"'\`${CJK}]+`, "i");
const EMAIL = /^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/;
const URL_TRAILING = /[.,;:!?'"*_~\]}]$/;

export interface FoundUrl {
  raw: string;
  href: string;
}

/** Trailing punctuation goes, and closing parentheses go while they outnumber opening ones. */
function trimUrl(text: string): string {
  let cut = text;
  for (;;) {
    if (URL_TRAILING.test(cut)) cut = cut.slice(0, -1);
    else if (cut.endsWith(")") && cut.split(")").length > cut.split("(").length) cut = cut.slice(0, -1);
    else return cut;
  }
}

/** A web address or an e-mail address at the start of `text`. */
export function findUrl(text: string): FoundUrl | undefined {
  const url = URL_RUN.exec(text);
  if (url) {
    const raw = trimUrl(url[0]);
    if (!/^(?:https?:\/\/|www\.)[^/?#]*[A-Za-z0-9]/i.test(raw)) return undefined;
    return { raw, href: /^www\./i.test(raw) ? `http://${raw}` : raw };
  }
  const email = EMAIL.exec(text);
  return email ? { raw: email[0], href: `mailto:${email[0]}` } : undefined;
}

/** `text` is exactly one http(s) URL. */
export function isWholeHttpUrl(text: string): boolean {
  return /^https?:\/\/\S+$/i.test(text) && findUrl(text)?.raw === text;
}
