import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FONT_SIZE_PREFERENCE_KEY, applyFontSizePreset, initFontSize, readFontSizePreference } from "./fontSize";
import {
  THEME_PREFERENCE_KEY,
  initThemePreference,
  readThemePreference,
  resolveThemePreference,
  setThemePreference,
} from "./theme";

const root = document.documentElement;
let cleanups: Array<() => void> = [];

function prefersDark(dark: boolean | undefined) {
  const listeners = new Set<() => void>();
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) =>
      ({
        matches: dark === undefined ? false : query.includes(dark ? "dark" : "light"),
        addEventListener: (_: string, l: () => void) => listeners.add(l),
        removeEventListener: (_: string, l: () => void) => listeners.delete(l),
      }) as unknown as MediaQueryList,
  );
  return (next: boolean) => {
    dark = next;
    listeners.forEach((l) => l());
  };
}

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("style");
});
afterEach(() => {
  cleanups.forEach((c) => c());
  cleanups = [];
  vi.restoreAllMocks();
});

describe("theme preference", () => {
  it.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["system", undefined, "dark"],
    ["light", true, "light"],
    ["high-contrast", false, "dark"],
    ["eye-care", true, "light"],
  ] as const)("%s with the desktop preferring dark=%s resolves to %s", (preference, dark, resolved) => {
    prefersDark(dark);
    expect(resolveThemePreference(preference)).toBe(resolved);
  });

  it("reads an unknown value as system, but the boot replaces it by dark and writes it back", () => {
    prefersDark(false);
    localStorage.setItem(THEME_PREFERENCE_KEY, "solarized");
    expect(readThemePreference()).toBe("system");
    const seen: unknown[] = [];
    window.addEventListener("vaskThemeChanged", (e) => seen.push((e as CustomEvent).detail), { once: true });
    cleanups.push(initThemePreference());
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("dark");
    expect(seen).toEqual([{ preference: "dark", resolved: "dark" }]);
    expect({ ...root.dataset }).toMatchObject({
      vaskThemePreference: "dark",
      vaskTheme: "dark",
      vaskThemeBase: "dark",
      colorScheme: "dark",
    });
    expect(root.style.colorScheme).toBe("dark");
  });

  it("follows other windows through storage and the desktop scheme only while on system", () => {
    const setDark = prefersDark(true);
    localStorage.setItem(THEME_PREFERENCE_KEY, "system");
    cleanups.push(initThemePreference());
    expect(root.dataset.vaskTheme).toBe("dark");
    setDark(false);
    expect(root.dataset.vaskTheme).toBe("light");
    expect(root.dataset.vaskThemeBase).toBe("system");

    localStorage.setItem(THEME_PREFERENCE_KEY, "eye-care");
    window.dispatchEvent(new StorageEvent("storage", { key: THEME_PREFERENCE_KEY }));
    expect({ ...root.dataset }).toMatchObject({
      vaskThemePreference: "eye-care",
      vaskTheme: "light",
      vaskThemeBase: "light",
    });
    setDark(true);
    expect(root.dataset.vaskTheme).toBe("light");

    setThemePreference("system");
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("system");
    expect(root.dataset.vaskTheme).toBe("dark");
  });
});

describe("font-size preference", () => {
  it.each([
    ["small", "12px", "0.94"],
    ["default", "13px", "1"],
    ["large", "14px", "1.08"],
    ["extra-large", "15px", "1.16"],
  ] as const)("%s sets %s and scale %s", (preference, px, scale) => {
    const seen: unknown[] = [];
    window.addEventListener("vaskFontSizeChanged", (e) => seen.push((e as CustomEvent).detail), { once: true });
    applyFontSizePreset(preference);
    expect(root.dataset.vaskFontSize).toBe(preference);
    expect(root.style.getPropertyValue("--vscode-font-size")).toBe(px);
    expect(root.style.getPropertyValue("--vask-font-size")).toBe(px);
    expect(root.style.getPropertyValue("--vask-font-scale")).toBe(scale);
    expect(seen).toEqual([{ preference, px: Number.parseInt(px), scale: Number(scale) }]);
  });

  it("reads unknown values as default and follows storage changes", () => {
    localStorage.setItem(FONT_SIZE_PREFERENCE_KEY, "huge");
    expect(readFontSizePreference()).toBe("default");
    localStorage.setItem(FONT_SIZE_PREFERENCE_KEY, "toString");
    expect(readFontSizePreference()).toBe("default");
    cleanups.push(initFontSize());
    localStorage.setItem(FONT_SIZE_PREFERENCE_KEY, "large");
    window.dispatchEvent(new StorageEvent("storage", { key: FONT_SIZE_PREFERENCE_KEY }));
    expect(root.dataset.vaskFontSize).toBe("large");
  });
});
