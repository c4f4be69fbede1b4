// How long outputs and diffs are cut: a few lines while collapsed; expanded, a very long one keeps
// its head and its tail, so neither the command nor its result is lost and the page stays light.

export const OUTPUT_COLLAPSED_LINES = 30;
export const DIFF_COLLAPSED_LINES = 60;
const EXPANDED_LIMIT = 2_500;
const HEAD = 500;
const TAIL = 2_000;

export interface ShownLines {
  head: readonly string[];
  /** Lines after the cut (expanded and very long only). */
  tail: readonly string[];
  /** Lines hidden while collapsed (0 when all show). */
  hidden: number;
  /** The whole line count, when the expanded text was cut. */
  truncatedFrom: number | null;
}

export function shownLines(lines: readonly string[], expanded: boolean, collapsedLimit: number): ShownLines {
  if (!expanded) {
    const head = lines.slice(0, collapsedLimit);
    return { head, tail: [], hidden: lines.length - head.length, truncatedFrom: null };
  }
  if (lines.length <= EXPANDED_LIMIT) return { head: lines, tail: [], hidden: 0, truncatedFrom: null };
  return { head: lines.slice(0, HEAD), tail: lines.slice(-TAIL), hidden: 0, truncatedFrom: lines.length };
}

/** Output text without terminal colour and cursor sequences. */
export function stripAnsi(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[@-Z\\-_]/g, "");
}
