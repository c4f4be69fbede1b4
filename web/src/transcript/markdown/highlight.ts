import { escapeHtml } from "./html";
import { ResultCache, libraryArrived, markWaiting } from "./libraries";
import type { Highlighter } from "./highlightChunk";

export type CodeTheme = "light" | "dark";

export const LANGUAGE_ALIASES: Readonly<Record<string, string>> = {
  ts: "typescript",
  tsx: "tsx",
  js: "javascript",
  jsx: "jsx",
  mjs: "javascript",
  cjs: "javascript",
  py: "python",
  rb: "ruby",
  sh: "bash",
  shell: "bash",
  zsh: "bash",
  yml: "yaml",
  md: "markdown",
  "c++": "cpp",
  "c#": "csharp",
  golang: "go",
  rs: "rust",
  kt: "kotlin",
  vue: "vue",
  svelte: "svelte",
};

export function highlighterLanguage(language: string): string {
  const lower = language.toLowerCase();
  return Object.hasOwn(LANGUAGE_ALIASES, lower) ? LANGUAGE_ALIASES[lower] : lower;
}

/** "display.codeTheme": "light" or "dark" as set, anything else follows the interface's own theme. */
export function codeThemeFor(setting: unknown, interfaceTheme: CodeTheme): CodeTheme {
  return setting === "light" || setting === "dark" ? setting : interfaceTheme;
}

let highlighter: Highlighter | undefined;
let loading: Promise<Highlighter | undefined> | undefined;
const languages = new Map<string, "loading" | "ready" | "unknown">();
const results = new ResultCache<{ html: string; style: string }>();

function loadHighlighter(): Promise<Highlighter | undefined> {
  loading ??= import("./highlightChunk")
    .then((chunk) => chunk.createHighlighter())
    .then(
      (made) => (highlighter = made),
      (error) => {
        loading = undefined;
        console.error("[markdown] highlighter failed to load", error);
        return undefined;
      },
    );
  return loading;
}

/** Loads a language (by name or alias) ahead of its first block. */
export function preloadLanguage(language: string): Promise<void> {
  return loadLanguage(highlighterLanguage(language));
}

async function loadLanguage(language: string): Promise<void> {
  languages.set(language, "loading");
  const made = await loadHighlighter();
  if (!made) {
    languages.delete(language);
    return;
  }
  if (!made.has(language)) {
    languages.set(language, "unknown");
  } else {
    try {
      await made.load(language);
      languages.set(language, "ready");
    } catch (error) {
      console.error(`[markdown] language ${language} failed to load`, error);
      languages.set(language, "unknown");
    }
  }
  libraryArrived();
}

export function plainLines(code: string): string {
  return code
    .split("\n")
    .map((line) => `<span class="line">${escapeHtml(line)}</span>`)
    .join("\n");
}

/**
 * The code's lines as HTML, highlighted when the language is known and loaded; plain (and loading
 * the language) otherwise. Also tells the colours the theme gives the block.
 */
export function highlightLines(code: string, language: string, theme: CodeTheme): { html: string; style: string } {
  const name = highlighterLanguage(language);
  const state = name && name !== "text" ? languages.get(name) : "unknown";
  if (state !== "ready" || !highlighter) {
    if (state === undefined) {
      markWaiting();
      void loadLanguage(name);
    } else if (state === "loading") markWaiting();
    return { html: plainLines(code), style: "" };
  }
  const key = `${theme}\u0000${name}\u0000${code}`;
  const known = results.get(key);
  if (known !== undefined) return known;
  let drawn: { html: string; style: string };
  try {
    const { lines, fg, bg } = highlighter.tokens(code, name, theme);
    const html = lines
      .map((line) => {
        const spans = line.map((token) => {
          const styles: string[] = [];
          if (token.color) styles.push(`color:${token.color}`);
          if (token.fontStyle && token.fontStyle & 1) styles.push("font-style:italic");
          if (token.fontStyle && token.fontStyle & 2) styles.push("font-weight:bold");
          const text = escapeHtml(token.content);
          return styles.length ? `<span style="${styles.join(";")}">${text}</span>` : text;
        });
        return `<span class="line">${spans.join("")}</span>`;
      })
      .join("\n");
    drawn = { html, style: `${fg ? `color:${fg};` : ""}${bg ? `background-color:${bg};` : ""}` };
  } catch {
    drawn = { html: plainLines(code), style: "" };
  }
  return results.set(key, drawn);
}
