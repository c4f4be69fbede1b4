import type { Token } from "marked";
import type { MarkdownRenderer } from "./render";

// A streaming reply only grows. Every top-level block before the last non-blank one is final
// (except a list right before it, see below): appending text can only change the last block (or
// start new ones), so those are kept with their HTML and only the text from the last block on is
// lexed again.

export interface Block {
  /** "b_" and the block's position. */
  key: string;
  source: string;
  html: string;
}

interface Drawn {
  token: Token;
  html: string;
  waited: boolean;
  /** The renderer generation the HTML was drawn in. */
  generation: number;
}

function isBlock(token: Token): boolean {
  return token.type !== "space" && token.type !== "def";
}

export class IncrementalMarkdown {
  private text = "";
  private stable: Drawn[] = [];
  private stableLength = 0;
  // Blocks of the unstable tail, reused while their source is unchanged.
  private tail: Drawn[] = [];

  constructor(private readonly renderer: MarkdownRenderer) {}

  /**
   * The blocks of `text`. Text that extends the previous one is lexed from the last stable block
   * on; anything else starts over. `generation` changes when settings or loaded libraries would
   * draw differently: blocks drawn in another one are drawn again (those that waited for a library,
   * or all of them when `redrawAll`).
   */
  update(text: string, generation = 0, redrawAll = false): Block[] {
    if (!text.startsWith(this.text) || text.length < this.stableLength) {
      this.stable = [];
      this.stableLength = 0;
      this.tail = [];
    }
    this.text = text;
    const tokens = this.renderer.lex(text.slice(this.stableLength));
    let last = tokens.length - 1;
    while (last >= 0 && tokens[last].type === "space") last -= 1;
    // A list stays open while only blank lines separate it from the last block: that block can
    // still grow into an item of the list ("1" into "1. alpha"), which joins it and can turn it
    // from a tight list into a loose one.
    let before = last - 1;
    while (before >= 0 && tokens[before].type === "space") before -= 1;
    const cut = before >= 0 && tokens[before].type === "list" ? before : last;
    const settled = cut > 0 ? tokens.slice(0, cut) : [];
    const open = cut > 0 ? tokens.slice(cut) : tokens;

    const previousTail = this.tail;
    let reuse = 0;
    for (const token of settled) {
      this.stableLength += token.raw.length;
      if (!isBlock(token)) continue;
      const old = previousTail[reuse];
      reuse += 1;
      this.stable.push(old && old.token.raw === token.raw ? old : this.draw(token, generation));
    }
    const tail: Drawn[] = [];
    for (const token of open) {
      if (!isBlock(token)) continue;
      const old = previousTail[reuse];
      reuse += 1;
      tail.push(old && old.token.raw === token.raw ? old : this.draw(token, generation));
    }
    this.tail = tail;

    const all = this.stable.concat(tail);
    for (let i = 0; i < all.length; i += 1) {
      const drawn = all[i];
      if (drawn.generation !== generation && (redrawAll || drawn.waited)) all[i] = this.redraw(drawn, generation);
      else drawn.generation = generation;
    }
    return all.map((drawn, index) => ({ key: `b_${index}`, source: drawn.token.raw, html: drawn.html }));
  }

  private draw(token: Token, generation: number): Drawn {
    const { html, waited } = this.renderer.render(token);
    return { token, html, waited, generation };
  }

  private redraw(drawn: Drawn, generation: number): Drawn {
    const fresh = this.draw(drawn.token, generation);
    Object.assign(drawn, fresh);
    return drawn;
  }
}
