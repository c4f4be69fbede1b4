// Loaded on first use; each language and theme is a further chunk of its own.
import { createHighlighterCore } from "shiki/core";
import { createJavaScriptRegexEngine } from "shiki/engine/javascript";
import { bundledLanguages } from "shiki/langs";
import { bundledThemes } from "shiki/themes";

export const THEMES = { light: "github-light", dark: "github-dark" } as const;

export interface Highlighter {
  has(language: string): boolean;
  loaded(language: string): boolean;
  load(language: string): Promise<void>;
  tokens(
    code: string,
    language: string,
    theme: keyof typeof THEMES,
  ): { lines: Array<Array<{ content: string; color?: string; fontStyle?: number }>>; fg?: string; bg?: string };
}

export async function createHighlighter(): Promise<Highlighter> {
  const core = await createHighlighterCore({
    themes: [bundledThemes[THEMES.light], bundledThemes[THEMES.dark]],
    langs: [],
    // The JavaScript engine needs no WebAssembly fetch; grammars it cannot compile fully still highlight.
    engine: createJavaScriptRegexEngine({ forgiving: true }),
  });
  return {
    has: (language) => Object.hasOwn(bundledLanguages, language),
    loaded: (language) => core.getLoadedLanguages().includes(language),
    load: (language) => core.loadLanguage(bundledLanguages[language as keyof typeof bundledLanguages]),
    tokens(code, language, theme) {
      const result = core.codeToTokens(code, { lang: language, theme: THEMES[theme] });
      return { lines: result.tokens, fg: result.fg, bg: result.bg };
    },
  };
}
