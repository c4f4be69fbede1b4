import { readText, writeText } from "../native/storage";

export const THEME_PREFERENCE_KEY = "vask.theme.preference";
export const THEME_CHANGED_EVENT = "vaskThemeChanged";

export type ThemePreference = "system" | "light" | "dark" | "high-contrast" | "eye-care";
export type ResolvedTheme = "light" | "dark";

export interface ThemePreferenceEntry {
  value: ThemePreference;
  labelKey: string;
  label: string;
  description: string;
  base: "system" | ResolvedTheme;
  icon: string;
}

// In the order the display settings list them.
export const THEME_PREFERENCES: readonly ThemePreferenceEntry[] = [
  {
    value: "system",
    labelKey: "settings.display.theme.system",
    label: "跟随系统",
    description: "自动匹配系统浅色/深色",
    base: "system",
    icon: "monitor",
  },
  {
    value: "light",
    labelKey: "settings.display.theme.light",
    label: "浅色",
    description: "强制使用浅色主题",
    base: "light",
    icon: "sun",
  },
  {
    value: "dark",
    labelKey: "settings.display.theme.dark",
    label: "深色",
    description: "强制使用深色主题",
    base: "dark",
    icon: "moon",
  },
  {
    value: "high-contrast",
    labelKey: "settings.display.theme.highContrast",
    label: "高对比度",
    description: "黑底白字，视障辅助高对比",
    base: "dark",
    icon: "contrast",
  },
  {
    value: "eye-care",
    labelKey: "settings.display.theme.eyeCare",
    label: "护眼",
    description: "以浅色呈现的护眼偏好",
    base: "light",
    icon: "eye",
  },
];

export function isThemePreference(value: unknown): value is ThemePreference {
  return THEME_PREFERENCES.some((entry) => entry.value === value);
}

export function readThemePreference(): ThemePreference {
  const stored = readText(THEME_PREFERENCE_KEY);
  return isThemePreference(stored) ? stored : "system";
}

function desktopPrefers(): ResolvedTheme {
  const media = typeof window.matchMedia === "function" ? window.matchMedia : undefined;
  if (media?.("(prefers-color-scheme: dark)").matches) return "dark";
  if (media?.("(prefers-color-scheme: light)").matches) return "light";
  return "dark";
}

export function resolveThemePreference(preference: ThemePreference): ResolvedTheme {
  const base = THEME_PREFERENCES.find((entry) => entry.value === preference)?.base ?? "system";
  return base === "system" ? desktopPrefers() : base;
}

export function applyThemePreference(preference: ThemePreference): void {
  const resolved = resolveThemePreference(preference);
  const base = THEME_PREFERENCES.find((entry) => entry.value === preference)?.base ?? "system";
  const root = document.documentElement;
  root.dataset.vaskThemePreference = preference;
  root.dataset.vaskTheme = resolved;
  root.dataset.vaskThemeBase = base;
  root.dataset.colorScheme = resolved;
  root.style.colorScheme = resolved;
  window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT, { detail: { preference, resolved } }));
}

export function setThemePreference(preference: ThemePreference): void {
  writeText(THEME_PREFERENCE_KEY, preference);
  applyThemePreference(preference);
}

/**
 * Applies the stored preference before the first render (an unknown one becomes "dark" and is
 * written back) and follows it: other windows change it through storage, the desktop's colour
 * scheme matters while it is "system". Returns the cleanup.
 */
export function initThemePreference(): () => void {
  const stored = readText(THEME_PREFERENCE_KEY);
  let current: ThemePreference = isThemePreference(stored) ? stored : "dark";
  if (current !== stored) writeText(THEME_PREFERENCE_KEY, current);
  applyThemePreference(current);

  const onStorage = (event: StorageEvent) => {
    if (event.key !== THEME_PREFERENCE_KEY) return;
    current = readThemePreference();
    applyThemePreference(current);
  };
  const onChanged = (event: Event) => {
    const detail = (event as CustomEvent<{ preference?: ThemePreference }>).detail;
    if (detail?.preference) current = detail.preference;
  };
  const scheme =
    typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : undefined;
  const onScheme = () => {
    if (current === "system") applyThemePreference("system");
  };
  window.addEventListener("storage", onStorage);
  window.addEventListener(THEME_CHANGED_EVENT, onChanged);
  scheme?.addEventListener?.("change", onScheme);
  return () => {
    window.removeEventListener("storage", onStorage);
    window.removeEventListener(THEME_CHANGED_EVENT, onChanged);
    scheme?.removeEventListener?.("change", onScheme);
  };
}
