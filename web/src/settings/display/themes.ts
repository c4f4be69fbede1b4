import type { UserTheme } from "../../display/palettes";
import { t, textOf } from "../../i18n";
import { isRecord } from "../../shared/json";
import { type Toast, failureText } from "../settingControl";

// The theme tiles show the palette store's list of the engine's themes (one list for the window);
// what is left here is how a tile names a theme and how a theme file is brought in.

export const THEME_IMPORT_MAX_BYTES = 262_144;
export const THEMES_FOLDER = "~/.tond/themes";

/** Built-in themes are named in the page's language; the user's keep their own name. */
export const themeLabel = (theme: UserTheme) =>
  theme.source === "builtin" ? textOf(`settings.display.themeName.${theme.id}`) : theme.name;

export const isCorrupted = (theme: UserTheme) => theme.status === "corrupted";

export interface ThemeImportDeps {
  client: { importTheme(content: string): Promise<unknown> };
  /** Reads the theme list again, so the new theme is there before it is announced. */
  reload(): Promise<unknown>;
  toast: Toast;
}

/** Imports a theme file; answers the imported theme's id, or undefined when refused or failed. */
export async function importThemeFile(file: Blob, deps: ThemeImportDeps): Promise<string | undefined> {
  if (file.size > THEME_IMPORT_MAX_BYTES) {
    deps.toast(t("settings.display.themeImportTooLarge"), "error");
    return undefined;
  }
  try {
    const answer = await deps.client.importTheme(await file.text());
    const theme = isRecord(answer) && isRecord(answer.theme) ? answer.theme : {};
    await deps.reload();
    deps.toast(t("settings.display.themeImportSuccess", { name: String(theme.name ?? "") }), "success");
    return typeof theme.id === "string" ? theme.id : undefined;
  } catch (error) {
    deps.toast(`${t("settings.display.themeImportFailed")}：${failureText(error)}`, "error");
    return undefined;
  }
}
