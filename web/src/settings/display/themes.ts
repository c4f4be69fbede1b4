import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { type Toast, failureText } from "../settingControl";

export const THEME_IMPORT_MAX_BYTES = 262_144;
export const THEMES_FOLDER = "~/.tond/themes";

export interface InstalledTheme {
  id: string;
  name: string;
  source: string;
  base?: string;
  status?: string;
  error?: string;
}

export function readThemes(answer: unknown): InstalledTheme[] {
  const list = isRecord(answer) && Array.isArray(answer.themes) ? answer.themes : [];
  return list.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string" || !raw.id) return [];
    const theme: InstalledTheme = {
      id: raw.id,
      name: typeof raw.name === "string" && raw.name ? raw.name : raw.id,
      source: typeof raw.source === "string" ? raw.source : "user",
    };
    for (const key of ["base", "status", "error"] as const) if (typeof raw[key] === "string") theme[key] = raw[key];
    return [theme];
  });
}

/** Built-in themes are named in the page's language; the user's keep their own name. */
export const themeLabel = (theme: InstalledTheme) =>
  theme.source === "builtin" ? t(`settings.display.themeName.${theme.id}`) : theme.name;

export const isCorrupted = (theme: InstalledTheme) => theme.status === "corrupted";

export interface ThemeClient {
  listThemes(): Promise<unknown>;
  importTheme(content: string): Promise<unknown>;
}

export interface ThemeStore {
  themes: Accessor<InstalledTheme[]>;
  importing: Accessor<boolean>;
  load(): Promise<boolean>;
  /** Imports a theme file; answers the imported theme's id, or undefined when refused or failed. */
  importFile(file: Blob): Promise<string | undefined>;
}

export function createThemeStore(deps: { client: ThemeClient; toast: Toast }): ThemeStore {
  const [themes, setThemes] = createSignal<InstalledTheme[]>([]);
  const [importing, setImporting] = createSignal(false);

  async function load() {
    try {
      setThemes(readThemes(await deps.client.listThemes()));
      return true;
    } catch {
      return false;
    }
  }

  return {
    themes,
    importing,
    load,
    async importFile(file) {
      if (file.size > THEME_IMPORT_MAX_BYTES) {
        deps.toast(t("settings.display.themeImportTooLarge"), "error");
        return undefined;
      }
      setImporting(true);
      try {
        const answer = await deps.client.importTheme(await file.text());
        const theme = isRecord(answer) && isRecord(answer.theme) ? answer.theme : {};
        await load();
        deps.toast(t("settings.display.themeImportSuccess", { name: String(theme.name ?? "") }), "success");
        return typeof theme.id === "string" ? theme.id : undefined;
      } catch (error) {
        deps.toast(`${t("settings.display.themeImportFailed")}：${failureText(error)}`, "error");
        return undefined;
      } finally {
        setImporting(false);
      }
    },
  };
}
