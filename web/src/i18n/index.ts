import { createSignal } from "solid-js";
import { displayLanguage, loadSettings, putSetting } from "../settings/store";
import { en } from "./en";
import { zh } from "./zh";

export type Language = "zh" | "en";

export const TEXT_TABLES: Record<Language, Record<string, string>> = { zh, en };

// Taken from the cached settings while this module loads, so the first screen already speaks the
// language last used.
const [language, setLanguageSignal] = createSignal<Language>(displayLanguage());

export { language };

export type TextParams = Record<string, string | number | boolean | null | undefined>;

/** The text of `key` in the current language, else in Chinese, else the key itself. */
export function t(key: string, params?: TextParams): string {
  let text = TEXT_TABLES[language()][key] ?? zh[key] ?? key;
  if (params) {
    for (const [name, value] of Object.entries(params)) text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

export function setLanguage(next: Language): void {
  setLanguageSignal(next);
  void putSetting("display.language", next).catch(() => undefined);
}

/** Takes the language from the cache, then from the engine once it answers. */
export async function initLanguage(): Promise<Language> {
  setLanguageSignal(displayLanguage());
  await loadSettings();
  const next = displayLanguage();
  setLanguageSignal(next);
  return next;
}
