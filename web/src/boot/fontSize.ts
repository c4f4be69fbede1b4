import { readText } from "../native/storage";

export const FONT_SIZE_PREFERENCE_KEY = "vask.font-size.preference";
export const FONT_SIZE_CHANGED_EVENT = "vaskFontSizeChanged";

export type FontSizePreference = "small" | "default" | "large" | "extra-large";

export const FONT_SIZE_PRESETS: Record<FontSizePreference, { px: number; scale: number }> = {
  small: { px: 12, scale: 0.94 },
  default: { px: 13, scale: 1 },
  large: { px: 14, scale: 1.08 },
  "extra-large": { px: 15, scale: 1.16 },
};

export function readFontSizePreference(): FontSizePreference {
  const stored = readText(FONT_SIZE_PREFERENCE_KEY);
  return stored !== undefined && Object.hasOwn(FONT_SIZE_PRESETS, stored) ? (stored as FontSizePreference) : "default";
}

export function applyFontSizePreset(preference: FontSizePreference): void {
  const { px, scale } = FONT_SIZE_PRESETS[preference];
  const root = document.documentElement;
  root.dataset.vaskFontSize = preference;
  root.style.setProperty("--vscode-font-size", `${px}px`);
  root.style.setProperty("--vask-font-scale", String(scale));
  root.style.setProperty("--vask-font-size", `${px}px`);
  window.dispatchEvent(new CustomEvent(FONT_SIZE_CHANGED_EVENT, { detail: { preference, px, scale } }));
}

/** Applies the stored preset and follows changes made in other windows; returns the cleanup. */
export function initFontSize(): () => void {
  applyFontSizePreset(readFontSizePreference());
  const onStorage = (event: StorageEvent) => {
    if (event.key === FONT_SIZE_PREFERENCE_KEY) applyFontSizePreset(readFontSizePreference());
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}
