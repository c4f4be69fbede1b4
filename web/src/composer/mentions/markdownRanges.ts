// Where the composer's raw text is code, a link or a bare address, as far as mentions care: a
// mention never lives inside code, and a trigger character never opens a picker inside any of them.
// This is not a markdown parser; it finds the same code and link spans that the transcript's
// renderer will, for the text a person types into a prompt.

export interface Range {
  start: number;
  end: number;
}

export interface LinkSpan extends Range {
  /** The link text as written, escapes included. */
  text: string;
  href: string;
}

/** How many backslashes stand right before `index`. */
export function backslashesBefore(text: string, index: number): number {
  let count = 0;
  while (index - count - 1 >= 0 && text[index - count - 1] === "\\") count += 1;
  return count;
}

export const isEscaped = (text: string, index: number) => backslashesBefore(text, index) % 2 === 1;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** Fenced blocks (to the end of the text while unclosed), then inline code spans outside them. */
export function codeRanges(text: string): Range[] {
  const blocks: Range[] = [];
  let open: { char: string; length: number; start: number } | null = null;
  let lineStart = 0;
  while (lineStart <= text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const fence = FENCE.exec(text.slice(lineStart, lineEnd));
    if (open) {
      if (fence && fence[1][0] === open.char && fence[1].length >= open.length) {
        const rest = text.slice(lineStart + fence[0].length, lineEnd);
        if (rest.trim() === "") {
          blocks.push({ start: open.start, end: lineEnd });
          open = null;
        }
      }
    } else if (fence && !(fence[1][0] === "`" && text.slice(lineStart + fence[0].length, lineEnd).includes("`"))) {
      open = { char: fence[1][0], length: fence[1].length, start: lineStart };
    }
    if (newline < 0) break;
    lineStart = newline + 1;
  }
  if (open) blocks.push({ start: open.start, end: text.length });

  const spans: Range[] = [];
  const runs = /`+/g;
  let blockIndex = 0;
  let match: RegExpExecArray | null;
  while ((match = runs.exec(text))) {
    const at = match.index;
    while (blockIndex < blocks.length && blocks[blockIndex].end <= at) blockIndex += 1;
    const block = blocks[blockIndex];
    if (block && block.start <= at) {
      runs.lastIndex = block.end;
      continue;
    }
    let run = match[0];
    let start = at;
    if (isEscaped(text, at)) {
      // The escaped backtick is a plain character; the rest of the run may still open a span.
      if (run.length === 1) continue;
      run = run.slice(1);
      start += 1;
    }
    const limit = block ? block.start : text.length;
    const closer = new RegExp(`(?<!\`)${"`".repeat(run.length)}(?!\`)`, "g");
    closer.lastIndex = start + run.length;
    const close = closer.exec(text);
    if (!close || close.index + run.length > limit) continue;
    spans.push({ start, end: close.index + run.length });
    runs.lastIndex = close.index + run.length;
  }
  return [...blocks, ...spans].sort((a, b) => a.start - b.start);
}

export const overlaps = (a: Range, b: Range) => a.start < b.end && b.start < a.end;
export const containsIndex = (ranges: readonly Range[], index: number) =>
  ranges.some((r) => r.start <= index && index < r.end);

const LINK = /\[((?:\\[^\n]|[^\\[\]\n])*)\]\(([^\s()]*)\)/g;

/**
 * Inline links "[text](target)" outside code, whose "[" is not escaped and, unless `images` is
 * set, not preceded by "!" (an image).
 */
export function linkSpans(text: string, code: readonly Range[] = codeRanges(text), images = false): LinkSpan[] {
  const links: LinkSpan[] = [];
  LINK.lastIndex = 0;
  let match: RegExpExecArray | null;
  while ((match = LINK.exec(text))) {
    const span = { start: match.index, end: match.index + match[0].length };
    const image = match.index > 0 && text[match.index - 1] === "!" && !isEscaped(text, match.index - 1);
    if (isEscaped(text, match.index) || code.some((c) => overlaps(c, span)) || (image && !images)) {
      LINK.lastIndex = match.index + 1;
      continue;
    }
    links.push({ ...span, text: match[1], href: match[2] });
  }
  return links;
}

const URL_WORD = /[a-z][a-z0-9+.-]*:\/\/\S*$|www\.\S*$/i;

/** Whether `index` falls inside a bare address such as "https://host/@user" (ends at a blank). */
export function insideUrl(text: string, index: number): boolean {
  let start = index;
  while (start > 0 && !/\s/.test(text[start - 1])) start -= 1;
  return URL_WORD.test(text.slice(start, index));
}
