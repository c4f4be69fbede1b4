import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_CHANGED_EVENT } from "../boot/theme";
import { SETTINGS_LOCAL_CACHE_KEY, type SettingsObject, createSettingsStore } from "../settings/settingsStore";
import { memoryStorage } from "../test-support/sessionHarness";
import { type PaletteBase, type UserTheme, paletteVariables, resolvePalette } from "./palettes";
import { type PaletteStore, createPaletteStore } from "./paletteStore";

const FALLBACK_TEXT = "正在使用的主题包已损坏或移除，已回退";
const ocean: UserTheme = {
  id: "ocean",
  name: "Ocean",
  source: "user",
  base: "dark",
  status: "ok",
  tokens: { global: { accent: "#4C9BFF" } },
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

const stores: PaletteStore[] = [];
afterEach(() => {
  stores.splice(0).forEach((store) => store.dispose());
  document.documentElement.removeAttribute("style");
  delete document.documentElement.dataset.tondAgentTheme;
  delete document.documentElement.dataset.tondAgentThemeBase;
});

/** A palette store over the real settings store, with the engine answering from the test. */
function setup(options: {
  cached?: SettingsObject;
  engine?: SettingsObject;
  engineReady?: Promise<unknown>;
  themes?: () => Promise<unknown>;
}) {
  let engine: SettingsObject = options.engine ?? {};
  const storage = memoryStorage(options.cached ? { [SETTINGS_LOCAL_CACHE_KEY]: JSON.stringify(options.cached) } : {});
  const settings = createSettingsStore({
    client: {
      getSettings: async () => {
        await options.engineReady;
        return engine;
      },
      putSettings: async (next) => (engine = next),
      putToolGroupStyle: async () => engine,
    },
    storage,
  });
  const listThemes = vi.fn(options.themes ?? (async () => ({ themes: [ocean] })));
  const toast = vi.fn();
  let base: PaletteBase = "dark";
  const store = createPaletteStore({
    settings,
    client: { listThemes },
    toast,
    root: document.documentElement,
    win: window,
    resolvedBase: () => base,
  });
  stores.push(store);
  return {
    store,
    settings,
    listThemes,
    toast,
    engine: () => engine,
    setBase: (next: PaletteBase) => (base = next),
  };
}

/** What the root carries: the nineteen variables and the two marks. */
function shown() {
  const root = document.documentElement;
  const variables = Object.fromEntries(
    Object.keys(paletteVariables(resolvePalette("system", "dark", []))).map((name) => [
      name,
      root.style.getPropertyValue(name),
    ]),
  );
  return { variables, id: root.dataset.tondAgentTheme, base: root.dataset.tondAgentThemeBase };
}
const expected = (id: string, base: PaletteBase, themes: UserTheme[] = []) => ({
  variables: paletteVariables(resolvePalette(id, base, themes)),
  id: resolvePalette(id, base, themes).id,
  base,
});

describe("palette store", () => {
  it("applies the cached palette at once, the engine's once it answers, then loads the user themes", async () => {
    const engineReady = deferred<void>();
    const { store, listThemes } = setup({
      cached: { display: { theme: "dark" } },
      engine: { display: { theme: "ocean" } },
      engineReady: engineReady.promise,
    });

    const started = store.initialise();
    expect(shown()).toEqual(expected("charcoal", "dark"));
    expect(listThemes).not.toHaveBeenCalled();

    engineReady.resolve();
    await started;
    expect(listThemes).toHaveBeenCalledTimes(1);
    expect(store.current()).toBe("ocean");
    expect(shown()).toEqual(expected("ocean", "dark", [ocean]));
    expect(shown().variables["--ma-accent-dim"]).toBe("rgba(76, 155, 255, .14)");
  });

  it("follows the base with the newest palette only, without a new load", async () => {
    const { store, listThemes, setBase } = setup({ engine: { display: { theme: "paper" } } });
    await store.initialise();
    await store.select("aurora-blue");
    setBase("light");
    window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT, { detail: { preference: "light" } }));
    expect(shown()).toEqual(expected("aurora-blue", "light"));
    expect(listThemes).toHaveBeenCalledTimes(1);

    // One palette per window: the listeners of the earlier ones are gone.
    const setProperty = vi.spyOn(document.documentElement.style, "setProperty");
    window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT));
    expect(setProperty).toHaveBeenCalledTimes(19);
  });

  it.each<[string, UserTheme[], string, string | undefined]>([
    // [case, themes listed, palette written, expected engine value after the load]
    ["theme removed", [], "gone", "system"],
    ["theme corrupted", [{ ...ocean, id: "gone", status: "corrupted" }], "gone", "system"],
    ["theme ok without tokens", [{ ...ocean, id: "gone", base: "light", tokens: undefined }], "gone", "light"],
  ])("falls back when the user theme in use is unusable: %s", async (_, themes, chosen, fallback) => {
    const { store, toast, engine } = setup({
      engine: { display: { theme: chosen } },
      themes: async () => ({ themes }),
    });
    await store.initialise();
    expect(toast).toHaveBeenCalledExactlyOnceWith(FALLBACK_TEXT, "warning");
    expect((engine().display as SettingsObject).theme).toBe(fallback);
    expect(store.current()).toBe(fallback === "light" ? "white" : fallback);
  });

  it.each(["system", "matte", "ocean"])("keeps %s after a load without a warning", async (chosen) => {
    const { store, toast, engine } = setup({ engine: { display: { theme: chosen } } });
    await store.initialise();
    expect(toast).not.toHaveBeenCalled();
    expect(store.current()).toBe(chosen);
    expect((engine().display as SettingsObject).theme).toBe(chosen);
  });

  it("reads once, shares concurrent loads unless forced, and keeps list and palette when the engine fails", async () => {
    let answer = deferred<unknown>();
    const { store, listThemes } = setup({ engine: { display: { theme: "ocean" } }, themes: () => answer.promise });
    const first = store.loadUserThemes();
    expect(store.loadUserThemes()).toBe(first);
    answer.resolve({ themes: [ocean] });
    await first;
    expect(listThemes).toHaveBeenCalledTimes(1);
    expect(await store.loadUserThemes()).toEqual([ocean]);
    expect(listThemes).toHaveBeenCalledTimes(1);
    await store.select("ocean");
    const before = shown();

    answer = deferred();
    const forced = store.loadUserThemes(true);
    answer.reject(new TypeError("Failed to fetch"));
    expect(await forced).toBeUndefined();
    expect(store.userThemes()).toEqual([ocean]);
    expect(listThemes).toHaveBeenCalledTimes(2);
    expect(shown()).toEqual(before);
  });

  it("brings back the stored palette when a strict write is refused", async () => {
    const { store, settings } = setup({ engine: { display: { theme: "dawn" } } });
    await store.initialise();
    settings.putSetting = () => Promise.reject(new Error("disk full"));
    await expect(store.select("matte", { strict: true })).rejects.toThrow("disk full");
    expect(shown()).toEqual(expected("dawn", "dark"));
  });

  it("re-applies the palette another window writes into the settings cache", async () => {
    const { store } = setup({ engine: { display: { theme: "dawn" } } });
    await store.initialise();
    const stop = store.followSettingsCache();
    const write = (key: string, value: unknown) =>
      window.dispatchEvent(new StorageEvent("storage", { key, newValue: JSON.stringify(value) }));
    write("other-key", { display: { theme: "paper" } });
    expect(store.current()).toBe("dawn");
    write(SETTINGS_LOCAL_CACHE_KEY, { display: { theme: "high-contrast-light" } });
    expect(shown()).toEqual(expected("high-contrast", "dark"));
    stop();
    write(SETTINGS_LOCAL_CACHE_KEY, { display: { theme: "paper" } });
    expect(store.current()).toBe("high-contrast");
  });
});
