import { createSignal } from "solid-js";
import type { SettingsStore } from "../settings/settingsStore";
import { en } from "./en";
import { zh } from "./zh";

export type Language = "zh" | "en";

/** A key of the text tables; `t` takes nothing else. */
export type TextKey = keyof typeof zh;

/** The rest of each key of a family: `KeyRest<TextKey, "settings.nav.">` is every section id with a text. */
export type KeyRest<K extends string, Prefix extends string> = K extends `${Prefix}${infer Rest}` ? Rest : never;

export const TEXT_TABLES: Record<Language, Record<string, string>> = { zh, en };

// The page's current language. It follows the setting "display.language" of the settings store the
// application root made; texts are read from anywhere (stores, error texts), so it is one value of
// the page rather than a store of its own.
const [language, setLanguageSignal] = createSignal<Language>("zh");

export { language };

export type TextParams = Record<string, string | number | boolean | null | undefined>;

function fill(text: string, params?: TextParams): string {
  if (params) {
    for (const [name, value] of Object.entries(params)) text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

/** The text of `key` in the current language, else in Chinese, else the key itself. */
export function t(key: TextKey, params?: TextParams): string {
  return fill(TEXT_TABLES[language()][key] ?? TEXT_TABLES.zh[key] ?? key, params);
}

/** Whether `key` names a text of the tables; for keys built from values that come from outside. */
export function isTextKey(key: string): key is TextKey {
  return Object.hasOwn(zh, key);
}

/** The text of a key built from an outside value, or the key itself when the tables lack it. */
export function textOf(key: string, params?: TextParams): string {
  return isTextKey(key) ? t(key, params) : key;
}

/** A text a component carries itself rather than reading it from the tables. */
export interface BuiltInText {
  zh: string;
  en: string;
}

/** A built-in text in the current language, its placeholders filled as `t` fills them. */
export function builtInText(text: BuiltInText, params?: TextParams): string {
  return fill(text[language()], params);
}

/** A lookup that answers an area's built-in texts itself and every other key from the tables. */
export function withBuiltInTexts<K extends string>(texts: Record<K, BuiltInText>) {
  return (key: K | TextKey, params?: TextParams): string =>
    Object.hasOwn(texts, key) ? builtInText(texts[key as K], params) : t(key as TextKey, params);
}

/** Takes the language the settings hold now; at start-up the cached copy, so the first screen speaks it. */
export function adoptLanguage(settings: Pick<SettingsStore, "displayLanguage">): Language {
  const next = settings.displayLanguage();
  setLanguageSignal(next);
  return next;
}

/** Changes the language at once and writes it to the engine's settings (not awaited). */
export function setLanguage(next: Language, settings: Pick<SettingsStore, "putSetting">): void {
  setLanguageSignal(next);
  void settings.putSetting("display.language", next).catch(() => undefined);
}

/** Takes the language from the cache, then from the engine once it answers. */
export async function initLanguage(
  settings: Pick<SettingsStore, "displayLanguage" | "loadSettings">,
): Promise<Language> {
  adoptLanguage(settings);
  await settings.loadSettings();
  return adoptLanguage(settings);
}
