import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { THEME_CHANGED_EVENT } from "../boot/theme";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";
import { SETTINGS_LOCAL_CACHE_KEY, type SettingsObject, type SettingsStore } from "../settings/settingsStore";
import {
  type PaletteBase,
  type UserTheme,
  isPaletteId,
  isUsableTheme,
  normalisePaletteId,
  paletteVariables,
  readUserThemes,
  resolvePalette,
} from "./palettes";

export const THEME_SETTING = "display.theme";

export interface PaletteStoreDeps {
  settings: Pick<SettingsStore, "displayTheme" | "loadSettings" | "putSetting">;
  client: { listThemes(): Promise<unknown> };
  toast: (text: string, level: "warning") => unknown;
  /** The element that carries the variables: the page's root. */
  root: HTMLElement;
  /** The window whose theme events and colour scheme the palette follows. */
  win: Window;
  /** Light or dark, as the window's theme preference resolves now. */
  resolvedBase: () => PaletteBase;
}

export interface PaletteStore {
  /** The palette or user theme id in use ("system" until one is applied). */
  current: Accessor<string>;
  userThemes: Accessor<UserTheme[]>;
  /** The cached setting's palette at once, the engine's once it answers, then the user themes. */
  initialise(): Promise<void>;
  /** Applies a palette and writes it to the engine; a refused strict write brings back the stored one. */
  select(id: string, options?: { strict?: boolean }): Promise<SettingsObject>;
  /**
   * The engine's themes: read once for the window, then the list held unless forced; concurrent loads
   * share one request unless forced. Undefined when the engine could not be read (the list stays).
   */
  loadUserThemes(force?: boolean): Promise<UserTheme[] | undefined>;
  /** Follows the palette other windows write into the settings cache. Returns the stop. */
  followSettingsCache(): () => void;
  dispose(): void;
}

export function createPaletteStore(deps: PaletteStoreDeps): PaletteStore {
  const { root, win } = deps;
  const [current, setCurrent] = createSignal("system");
  const [userThemes, setUserThemes] = createSignal<UserTheme[]>([]);
  let inFlight: Promise<UserTheme[] | undefined> | undefined;
  let read = false;
  let stopListening = () => {};

  function apply(rawId: unknown): void {
    const id = normalisePaletteId(rawId);
    setCurrent(id);
    const base = deps.resolvedBase();
    const palette = resolvePalette(id, base, userThemes());
    for (const [name, value] of Object.entries(paletteVariables(palette))) root.style.setProperty(name, value);
    root.dataset.tondAgentTheme = palette.id;
    root.dataset.tondAgentThemeBase = base;

    // Only the newest palette follows the base, so two applications never race each other.
    stopListening();
    const again = () => apply(id);
    const scheme = typeof win.matchMedia === "function" ? win.matchMedia("(prefers-color-scheme: dark)") : undefined;
    win.addEventListener(THEME_CHANGED_EVENT, again);
    scheme?.addEventListener?.("change", again);
    stopListening = () => {
      win.removeEventListener(THEME_CHANGED_EVENT, again);
      scheme?.removeEventListener?.("change", again);
    };
  }

  async function select(id: string, options: { strict?: boolean } = {}): Promise<SettingsObject> {
    apply(id);
    try {
      return await deps.settings.putSetting(THEME_SETTING, id, options);
    } catch (error) {
      apply(deps.settings.displayTheme());
      throw error;
    }
  }

  /** A user theme in use that can no longer colour the screen gives way to its base, or to "system". */
  async function checkCurrent(): Promise<void> {
    const id = current();
    if (id === "system" || isPaletteId(id)) return apply(id);
    const theme = userThemes().find((item) => item.id === id);
    if (isUsableTheme(theme)) return apply(id);
    deps.toast(t("settings.theme.corruptedFallback"), "warning");
    const fallback =
      theme?.status === "ok" && (theme.base === "dark" || theme.base === "light") ? theme.base : "system";
    await select(fallback);
  }

  function loadUserThemes(force = false): Promise<UserTheme[] | undefined> {
    if (inFlight && !force) return inFlight;
    if (read && !force) return Promise.resolve(userThemes());
    const request = deps.client.listThemes().then(
      async (answer) => {
        setUserThemes(readUserThemes(answer));
        read = true;
        await checkCurrent();
        return userThemes();
      },
      // An unreachable engine keeps the list and the palette as they are.
      () => undefined,
    );
    inFlight = request;
    void request.finally(() => {
      if (inFlight === request) inFlight = undefined;
    });
    return request;
  }

  return {
    current,
    userThemes,
    async initialise() {
      apply(deps.settings.displayTheme());
      await deps.settings.loadSettings();
      apply(deps.settings.displayTheme());
      await loadUserThemes();
    },
    select,
    loadUserThemes,
    followSettingsCache() {
      const onStorage = (event: StorageEvent) => {
        if (event.key !== SETTINGS_LOCAL_CACHE_KEY || !event.newValue) return;
        let cached: unknown;
        try {
          cached = JSON.parse(event.newValue);
        } catch {
          return;
        }
        const display = isRecord(cached) ? cached.display : undefined;
        const id = normalisePaletteId(isRecord(display) ? display.theme : undefined);
        apply(id);
        // A theme imported in another window is not in this window's list yet.
        if (id !== "system" && !isPaletteId(id) && !userThemes().some((item) => item.id === id))
          void loadUserThemes(true);
      };
      win.addEventListener("storage", onStorage);
      return () => win.removeEventListener("storage", onStorage);
    },
    dispose: () => stopListening(),
  };
}

export const [PaletteProvider, usePalettes] = createStoreContext<PaletteStore>("usePalettes");
