import type { MarkedExtension, Token, TokenizerAndRendererExtension, Tokens } from "marked";
import { parseAppLink } from "../../miniapps/appLink";
import { mentionedAppInstalled } from "./appMentionCatalog";
import { escapeHtml } from "./html";
import { typesetMath } from "./math";
import { PATH_START, type FoundPath, findPath, findUrl, isWholeHttpUrl, mayStartPath, wholePath } from "./textLinks";

// The program's own markdown: paths, math, footnotes, alerts and mini-app mentions, registered
// under the names other parts of the program know them by.

type Generic = Tokens.Generic;

const ALERT_KINDS = /^( {0,3}>[ \t]?\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*)(?:\n|$)/i;
const MATH_BLOCK_DOLLARS = /^ {0,3}\$\$[ \t]*\n([\s\S]*?)\n {0,3}\$\$[ \t]*(?:\n|$)/;
const MATH_BLOCK_BRACKETS = /^ {0,3}\\\[([\s\S]*?)\\\][ \t]*(?:\n|$)/;
const MATH_INLINE_DOLLAR = /^\$(?![\s\d$])((?:\\[\s\S]|[^$\\\n])*?[^\s\\])\$(?!\d)|^\$(?![\s\d$])([^$\s\\])\$(?!\d)/;
const MATH_INLINE_PARENS = /^\\\(([\s\S]+?)\\\)/;
const FOOTNOTE_DEF = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]*([^\n]*)(?:\n|$)/;
const FOOTNOTE_REF = /^\[\^([^\]\s]+)\](?![:(])/;

function previousChar(tokens: Token[]): string | undefined {
  const last = tokens.at(-1);
  return last ? last.raw.at(-1) : undefined;
}

export function pathLinkHtml(found: FoundPath, inner: string, extraClass = ""): string {
  const line = found.line !== undefined ? ` data-tond-line="${found.line}"` : "";
  return `<a class="tond-path${extraClass}" role="link" tabindex="0" data-tond-path="${escapeHtml(found.path)}"${line}>${inner}</a>`;
}

function indexOf(src: string, pattern: RegExp): number | undefined {
  const match = pattern.exec(src);
  return match ? match.index : undefined;
}

const tondPathLink: TokenizerAndRendererExtension = {
  name: "tondPathLink",
  level: "inline",
  start: (src) => indexOf(src, PATH_START),
  tokenizer(src, tokens) {
    if (this.lexer.state.inLink || !mayStartPath(previousChar(tokens))) return undefined;
    const found = findPath(src);
    if (!found) return undefined;
    return { type: "tondPathLink", raw: found.raw, found };
  },
  renderer: (token: Generic) => pathLinkHtml(token.found as FoundPath, escapeHtml(token.raw)),
};

const tondMathBlock: TokenizerAndRendererExtension = {
  name: "tondMathBlock",
  level: "block",
  start: (src) => indexOf(src, /^ {0,3}(?:\$\$|\\\[)/m),
  tokenizer(src) {
    const match = MATH_BLOCK_DOLLARS.exec(src) ?? MATH_BLOCK_BRACKETS.exec(src);
    if (!match || !match[1].trim()) return undefined;
    return { type: "tondMathBlock", raw: match[0], tex: match[1].trim() };
  },
  renderer: (token: Generic) => `<div class="tond-math-block">${typesetMath(token.tex as string, true)}</div>`,
};

const tondMathInline: TokenizerAndRendererExtension = {
  name: "tondMathInline",
  level: "inline",
  start: (src) => indexOf(src, /\$|\\\(/),
  tokenizer(src) {
    const parens = MATH_INLINE_PARENS.exec(src);
    if (parens) return { type: "tondMathInline", raw: parens[0], tex: parens[1] };
    const dollar = MATH_INLINE_DOLLAR.exec(src);
    if (!dollar) return undefined;
    return { type: "tondMathInline", raw: dollar[0], tex: dollar[1] ?? dollar[2] };
  },
  renderer: (token: Generic) => `<span class="tond-math">${typesetMath(token.tex as string, false)}</span>`,
};

const tondFootnoteDef: TokenizerAndRendererExtension = {
  name: "tondFootnoteDef",
  level: "block",
  start: (src) => indexOf(src, /^ {0,3}\[\^[^\]\s]+\]:/m),
  tokenizer(src) {
    const match = FOOTNOTE_DEF.exec(src);
    if (!match) return undefined;
    return { type: "tondFootnoteDef", raw: match[0], id: match[1], tokens: this.lexer.inlineTokens(match[2]) };
  },
  renderer(token: Generic) {
    const id = escapeHtml(token.id as string);
    return `<div class="tond-footnote" id="tond-fn-${id}"><span class="tond-footnote-id">[${id}]</span> ${this.parser.parseInline(token.tokens ?? [])}</div>\n`;
  },
};

const tondFootnoteRef: TokenizerAndRendererExtension = {
  name: "tondFootnoteRef",
  level: "inline",
  start: (src) => indexOf(src, /\[\^/),
  tokenizer(src) {
    const match = FOOTNOTE_REF.exec(src);
    if (!match) return undefined;
    return { type: "tondFootnoteRef", raw: match[0], id: match[1] };
  },
  renderer(token: Generic) {
    const id = escapeHtml(token.id as string);
    return `<sup class="tond-footnote-ref"><a href="#tond-fn-${id}">[${id}]</a></sup>`;
  },
};

const tondAlert: TokenizerAndRendererExtension = {
  name: "tondAlert",
  level: "block",
  start: (src) => indexOf(src, /^ {0,3}>[ \t]?\[!/m),
  tokenizer(src) {
    const marker = ALERT_KINDS.exec(src);
    if (!marker) return undefined;
    const rest = src.slice(marker[0].length);
    const quote = /^ {0,3}>/.test(rest) ? this.lexer.tokenizer.blockquote(rest) : undefined;
    return {
      type: "tondAlert",
      raw: marker[0] + (quote?.raw ?? ""),
      kind: marker[2].toUpperCase(),
      tokens: quote?.tokens ?? [],
    };
  },
  renderer(token: Generic) {
    const kind = token.kind as string;
    return `<div class="tond-alert tond-alert-${kind.toLowerCase()}"><p class="tond-alert-title">${kind}</p>${this.parser.parse(token.tokens ?? [])}</div>\n`;
  },
};

/** Not http(s), data or blob: a file the session made, shown once it is found among the session's images. */
export function isLocalImageSource(href: string): boolean {
  return !/^(?:https?:|data:|blob:)/i.test(href.trim());
}

export const MUTED_APP_TITLE = "尚未安装；右键或长按可安装、评论、收藏";
export const INSTALLED_APP_TITLE = "点击打开应用；右键或长按管理";

export interface CodeRendering {
  code(token: Tokens.Code): string;
}

/** Everything the markdown of a reply is rendered with; code blocks are drawn by the caller. */
export function markdownExtensions(codeBlocks: CodeRendering): MarkedExtension {
  return {
    gfm: true,
    extensions: [tondPathLink, tondMathBlock, tondMathInline, tondFootnoteDef, tondFootnoteRef, tondAlert],
    tokenizer: {
      // Addresses stop at CJK text and shed trailing punctuation and unbalanced parentheses.
      url(src) {
        const found = findUrl(src);
        if (!found) return undefined;
        return {
          type: "link",
          raw: found.raw,
          text: found.raw,
          href: found.href,
          autolink: true,
          tokens: [{ type: "text", raw: found.raw, text: found.raw }],
        };
      },
    },
    renderer: {
      code: (token) => codeBlocks.code(token),
      codespan({ text }) {
        if (isWholeHttpUrl(text))
          return `<a class="tond-code-link" href="${escapeHtml(text)}"><code>${escapeHtml(text)}</code></a>`;
        const path = wholePath(text);
        if (path) return pathLinkHtml(path, `<code>${escapeHtml(text)}</code>`, " tond-path-code");
        return false;
      },
      link(token) {
        const app = parseAppLink(token.href);
        if (!app) return false;
        const inner = this.parser.parseInline(token.tokens);
        const installed = mentionedAppInstalled(app.appId);
        const look = installed
          ? `vask-app-mention" title="${INSTALLED_APP_TITLE}`
          : `vask-app-mention is-muted" title="${MUTED_APP_TITLE}`;
        return `<a class="${look}" href="${escapeHtml(token.href)}" data-vask-app="${escapeHtml(app.appId)}" data-vask-link="${escapeHtml(token.href)}">${inner}</a>`;
      },
      image(token) {
        if (!isLocalImageSource(token.href)) return false;
        return `<span class="tond-local-image" data-tond-image="${escapeHtml(token.href)}" title="${escapeHtml(token.text)}">${escapeHtml(token.text)}</span>`;
      },
    },
  };
}
