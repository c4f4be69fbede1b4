import { Marked, type Token, type Tokens } from "marked";
import { t } from "../../i18n";
import { markdownExtensions } from "./extensions";
import { type CodeTheme, highlightLines } from "./highlight";
import { escapeHtml } from "./html";
import { drawNoting } from "./libraries";
import { sanitizeMarkdownHtml } from "./sanitize";

// One reply's markdown, block by block: the lexer finds the top-level blocks and each block is
// rendered and sanitised on its own, so a growing reply redraws only the blocks that changed.

const CLOSED_FENCE = /^ {0,3}(`{3,}|~{3,})[^\n]*\n(?:[\s\S]*?\n)? {0,3}\1[`~]*[ \t]*\n*$/;

/** A fence counts as closed once its closing line has arrived; indented code has no fence to wait for. */
export function isClosedCode(token: Tokens.Code): boolean {
  return token.codeBlockStyle === "indented" || CLOSED_FENCE.test(token.raw);
}

export interface RenderSettings {
  codeTheme: CodeTheme;
}

function codeBlockHtml(token: Tokens.Code, settings: RenderSettings): string {
  const language = (token.lang ?? "").trim().split(/\s+/)[0] ?? "";
  const closed = isClosedCode(token);
  const code = token.text;
  if (closed && language.toLowerCase() === "mermaid") {
    // The source rides as the element's text: the sanitizer drops attribute values holding "-->".
    return `<div class="tond-mermaid" data-tond-mermaid=""><pre class="tond-mermaid-source"><code>${escapeHtml(code)}</code></pre></div>\n`;
  }
  // Only a closed fence is highlighted: a growing one would be re-highlighted on every delta.
  const drawn = closed ? highlightLines(code, language || "text", settings.codeTheme) : null;
  const lines =
    drawn?.html ??
    code
      .split("\n")
      .map((line) => `<span class="line">${escapeHtml(line)}</span>`)
      .join("\n");
  const style = drawn?.style ? ` style="${drawn.style}"` : "";
  return (
    `<div class="tond-code" data-tond-lang="${escapeHtml(language || "text")}">` +
    `<div class="tond-code-header"><span class="tond-code-lang">${escapeHtml(language || "text")}</span>` +
    `<button type="button" class="tond-code-copy" data-tond-copy="">${escapeHtml(t("common.copy"))}</button></div>` +
    `<pre class="tond-code-body"${style}><code>${lines}</code></pre></div>\n`
  );
}

export interface RenderedToken {
  html: string;
  /** Drawn plainly in part because a library was still loading. */
  waited: boolean;
}

export interface MarkdownRenderer {
  lex(text: string): Token[];
  render(token: Token): RenderedToken;
  /** The whole text at once, as a reference for the block-wise rendering. */
  renderAll(text: string): string;
}

export function createMarkdownRenderer(settings: () => RenderSettings): MarkdownRenderer {
  const marked = new Marked(markdownExtensions({ code: (token) => codeBlockHtml(token, settings()) }));
  return {
    lex: (text) => marked.lexer(normalize(text)),
    render(token) {
      const { value, waited } = drawNoting(() => marked.parser([token]));
      return { html: sanitizeMarkdownHtml(value), waited };
    },
    renderAll: (text) => sanitizeMarkdownHtml(marked.parse(normalize(text)) as string),
  };
}

export function normalize(text: string): string {
  return text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
}
