import { isRecord } from "../shared/json";

// The agent screen's colours: eight built-in palettes in a dark and a light variant, and the user
// themes the engine keeps, turned into the "--ma-" style variables.

export type PaletteBase = "dark" | "light";

export interface PaletteTokens {
  base: string;
  elevated: string;
  panel: string;
  panel2: string;
  panel3: string;
  accent: string;
  accentSoft: string;
  accentDim: string;
  accentFg: string;
  fg: string;
  muted: string;
  success: string;
  warning: string;
  danger: string;
  selection: string;
  radius: string;
  fontUi: string;
  fontMono: string;
}

type Colours = Omit<PaletteTokens, "success" | "warning" | "danger" | "radius" | "fontUi" | "fontMono">;

const SHARED = {
  radius: "8px",
  fontUi: "system-ui, 'PingFang SC', 'Microsoft YaHei', sans-serif",
  fontMono: "'JetBrains Mono', ui-monospace, 'Cascadia Code', Consolas, monospace",
};
const STATUS: Record<PaletteBase, Pick<PaletteTokens, "success" | "warning" | "danger">> = {
  dark: { success: "#34D399", warning: "#FBBF24", danger: "#F87171" },
  light: { success: "#059669", warning: "#D97706", danger: "#DC2626" },
};
const HIGH_CONTRAST_STATUS: Record<PaletteBase, Pick<PaletteTokens, "success" | "warning" | "danger">> = {
  dark: { success: "#3DFF88", warning: "#FF9E00", danger: "#FF5252" },
  light: { success: "#007A3D", warning: "#9A5B00", danger: "#C40000" },
};

// prettier-ignore
const COLOURS: Record<string, Record<PaletteBase, Colours>> = {
  "charcoal": {
    dark: { base: "#1A1A1D", elevated: "#212124", panel: "#28282C", panel2: "#313136", panel3: "#3D3D44", accent: "#8B8B93", accentSoft: "#A5A5AD", accentDim: "rgba(139, 139, 147, .14)", accentFg: "#F5F5F5", fg: "#EDEDF2", muted: "#9B9BA8", selection: "rgba(139, 139, 147, .32)" },
    light: { base: "#DCDCE3", elevated: "#E1E1E7", panel: "#D4D4DC", panel2: "#C8C8D2", panel3: "#B4B4C2", accent: "#8B8B93", accentSoft: "#6B6B73", accentDim: "rgba(139, 139, 147, .12)", accentFg: "#F5F5F5", fg: "#1A1A20", muted: "#60606E", selection: "rgba(139, 139, 147, .24)" },
  },
  "matte": {
    dark: { base: "#1D1D1F", elevated: "#242426", panel: "#2B2B2E", panel2: "#333338", panel3: "#40404A", accent: "#A855F7", accentSoft: "#C4B5FD", accentDim: "rgba(168, 85, 247, .12)", accentFg: "#F5F2FC", fg: "#D8D5CE", muted: "#8F8F94", selection: "rgba(168, 85, 247, .28)" },
    light: { base: "#DFDDD9", elevated: "#E4E2DE", panel: "#D8D6D1", panel2: "#CCC9C3", panel3: "#B8B4AC", accent: "#A855F7", accentSoft: "#7C3AED", accentDim: "rgba(168, 85, 247, .12)", accentFg: "#F5F2FC", fg: "#2A2723", muted: "#6E6A63", selection: "rgba(168, 85, 247, .24)" },
  },
  "aurora-purple": {
    dark: { base: "#171420", elevated: "#1E1A2B", panel: "#252035", panel2: "#2D2740", panel3: "#3A3252", accent: "#B668FF", accentSoft: "#D3B8FF", accentDim: "rgba(182, 104, 255, .16)", accentFg: "#F5F2FC", fg: "#EFEBFA", muted: "#A49ABD", selection: "rgba(182, 104, 255, .34)" },
    light: { base: "#DEDAEA", elevated: "#E2DDED", panel: "#D6D0E4", panel2: "#C9C2DA", panel3: "#B4ABC8", accent: "#A855F7", accentSoft: "#7C3AED", accentDim: "rgba(168, 85, 247, .12)", accentFg: "#F5F2FC", fg: "#221D33", muted: "#655D80", selection: "rgba(168, 85, 247, .24)" },
  },
  "white": {
    dark: { base: "#1B1B1B", elevated: "#232323", panel: "#2B2B2B", panel2: "#343434", panel3: "#414141", accent: "#A855F7", accentSoft: "#C4B5FD", accentDim: "rgba(168, 85, 247, .14)", accentFg: "#F5F2FC", fg: "#EBEBEB", muted: "#989898", selection: "rgba(168, 85, 247, .32)" },
    light: { base: "#E0E0E2", elevated: "#E4E4E6", panel: "#D8D8DA", panel2: "#CECED1", panel3: "#BFBFC2", accent: "#A855F7", accentSoft: "#7C3AED", accentDim: "rgba(168, 85, 247, .12)", accentFg: "#F5F2FC", fg: "#17171C", muted: "#5F5F6E", selection: "rgba(168, 85, 247, .24)" },
  },
  "paper": {
    dark: { base: "#1F1B16", elevated: "#26211A", panel: "#2E2820", panel2: "#373027", panel3: "#453C30", accent: "#A855F7", accentSoft: "#C4B5FD", accentDim: "rgba(168, 85, 247, .14)", accentFg: "#F5F2FC", fg: "#E7DFD1", muted: "#A29A88", selection: "rgba(168, 85, 247, .32)" },
    light: { base: "#E8E4DA", elevated: "#ECE8DE", panel: "#E2DCD0", panel2: "#D8D0C0", panel3: "#C6BCA8", accent: "#A855F7", accentSoft: "#7C3AED", accentDim: "rgba(168, 85, 247, .1)", accentFg: "#F5F2FC", fg: "#262219", muted: "#6E6858", selection: "rgba(168, 85, 247, .22)" },
  },
  "dawn": {
    dark: { base: "#1B1B24", elevated: "#22222C", panel: "#2A2A36", panel2: "#333341", panel3: "#404052", accent: "#A855F7", accentSoft: "#C4B5FD", accentDim: "rgba(168, 85, 247, .14)", accentFg: "#F5F2FC", fg: "#E4E4EF", muted: "#9494AB", selection: "rgba(168, 85, 247, .32)" },
    light: { base: "#DCDCE6", elevated: "#E0E0E9", panel: "#D6D6E1", panel2: "#CCCCD9", panel3: "#B9B9C9", accent: "#A855F7", accentSoft: "#7C3AED", accentDim: "rgba(168, 85, 247, .12)", accentFg: "#F5F2FC", fg: "#1D1D27", muted: "#62627A", selection: "rgba(168, 85, 247, .24)" },
  },
  "aurora-blue": {
    dark: { base: "#131A24", elevated: "#18222F", panel: "#1E2A3A", panel2: "#243347", panel3: "#2E405A", accent: "#4C9BFF", accentSoft: "#9CC8FF", accentDim: "rgba(76, 155, 255, .16)", accentFg: "#F5F2FC", fg: "#E9F1FA", muted: "#93A5BC", selection: "rgba(76, 155, 255, .34)" },
    light: { base: "#DAE1EB", elevated: "#DDE3ED", panel: "#D2DAE6", panel2: "#C4CEDD", panel3: "#AFBCD0", accent: "#2563EB", accentSoft: "#1D4ED8", accentDim: "rgba(37, 99, 235, .12)", accentFg: "#F5F2FC", fg: "#16202E", muted: "#54657C", selection: "rgba(37, 99, 235, .24)" },
  },
  "high-contrast": {
    dark: { base: "#000000", elevated: "#000000", panel: "#141414", panel2: "#1F1F1F", panel3: "#2B2B2B", accent: "#FFD400", accentSoft: "#FFE45C", accentDim: "rgba(255, 212, 0, .22)", accentFg: "#000000", fg: "#FFFFFF", muted: "#E0E0E0", selection: "rgba(255, 212, 0, .38)" },
    light: { base: "#FFFFFF", elevated: "#FFFFFF", panel: "#F4F4F4", panel2: "#E8E8E8", panel3: "#D6D6D6", accent: "#0031D9", accentSoft: "#0026A8", accentDim: "rgba(0, 49, 217, .18)", accentFg: "#FFFFFF", fg: "#000000", muted: "#1F1F1F", selection: "rgba(0, 49, 217, .30)" },
  },
};

export const PALETTE_IDS = Object.keys(COLOURS);

export const isPaletteId = (id: string) => Object.hasOwn(COLOURS, id);

export function paletteVariant(id: string, base: PaletteBase): PaletteTokens {
  const status = id === "high-contrast" ? HIGH_CONTRAST_STATUS : STATUS;
  return { ...COLOURS[id][base], ...status[base], ...SHARED };
}

export const defaultPaletteId = (base: PaletteBase) => (base === "dark" ? "charcoal" : "white");

export function brandColour(id: string, base: PaletteBase): string {
  if (id === "aurora-blue") return base === "dark" ? "#4C9BFF" : "#2563EB";
  return base === "dark" ? "#A855F7" : "#7C3AED";
}

/** The id as the setting may hold it, in the form resolution works with. */
export function normalisePaletteId(id: unknown): string {
  const text = typeof id === "string" ? id.trim() : "";
  if (!text || text === "system") return "system";
  if (text === "dark") return "charcoal";
  if (text === "light") return "white";
  if (text === "high-contrast-light" || text === "high-contrast-dark") return "high-contrast";
  return text;
}

/** A user theme as "/agent/themes" lists it; tokens are the theme file's token groups. */
export interface UserTheme {
  id: string;
  name: string;
  source: string;
  base?: string;
  status?: string;
  tokens?: Record<string, unknown>;
  error?: string;
}

export function readUserThemes(answer: unknown): UserTheme[] {
  const list = isRecord(answer) && Array.isArray(answer.themes) ? answer.themes : [];
  return list.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string" || !raw.id) return [];
    const theme: UserTheme = {
      id: raw.id,
      name: typeof raw.name === "string" && raw.name ? raw.name : raw.id,
      source: typeof raw.source === "string" ? raw.source : "user",
    };
    for (const key of ["base", "status", "error"] as const) if (typeof raw[key] === "string") theme[key] = raw[key];
    if (isRecord(raw.tokens)) theme.tokens = raw.tokens;
    return [theme];
  });
}

/** Whether a user theme can colour the screen. */
export const isUsableTheme = (theme: UserTheme | undefined): theme is UserTheme & { tokens: Record<string, unknown> } =>
  theme?.status === "ok" && theme.tokens !== undefined;

const HEX = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** The colour at an alpha: rgba() for a hex colour, color-mix() for any other form CSS knows. */
export function withAlpha(colour: string, alpha: number): string {
  const match = HEX.exec(colour);
  // The table writes alphas without the leading zero (".14").
  const shown = String(alpha).replace(/^0\./, ".");
  if (!match) return `color-mix(in srgb, ${colour} ${Math.round(alpha * 100)}%, transparent)`;
  const digits = match[1].length === 3 ? [...match[1]].map((d) => d + d).join("") : match[1];
  const [r, g, b] = [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${shown})`;
}

function tokenText(tokens: Record<string, unknown>, group: string, name: string): string | undefined {
  const values = tokens[group];
  const value = isRecord(values) ? values[name] : undefined;
  return typeof value === "string" && value.trim() ? value.trim() : undefined;
}

/** A user theme's tokens over the default palette of its base. */
export function deriveFromTheme(tokens: Record<string, unknown>, base: PaletteBase): PaletteTokens {
  const n = paletteVariant(defaultPaletteId(base), base);
  const global = (name: string) => tokenText(tokens, "global", name);
  const semantic = (name: string) => tokenText(tokens, "semantic", name);
  const accent = global("accent");
  return {
    base: global("bg") ?? n.base,
    elevated: semantic("card-bg") ?? global("bg-elevated") ?? n.elevated,
    panel: global("bg-inset") ?? n.panel,
    panel2: n.panel2,
    panel3: n.panel3,
    accent: accent ?? n.accent,
    accentSoft: n.accentSoft,
    accentDim: accent ? withAlpha(accent, 0.14) : n.accentDim,
    accentFg: global("accent-fg") ?? n.accentFg,
    fg: global("fg") ?? n.fg,
    muted: global("fg-muted") ?? n.muted,
    success: global("success") ?? n.success,
    warning: global("warning") ?? n.warning,
    danger: global("danger") ?? n.danger,
    selection: semantic("selection") ?? (accent ? withAlpha(accent, 0.32) : n.selection),
    radius: global("radius") ?? n.radius,
    fontUi: global("font-ui") ?? n.fontUi,
    fontMono: global("font-mono") ?? n.fontMono,
  };
}

export interface ResolvedPalette {
  /** The id the screen is marked with: the palette's, or the user theme's. */
  id: string;
  tokens: PaletteTokens;
  brand: string;
}

export function resolvePalette(rawId: unknown, base: PaletteBase, themes: readonly UserTheme[]): ResolvedPalette {
  const id = normalisePaletteId(rawId);
  const fallback = defaultPaletteId(base);
  const paletteId = id === "system" ? fallback : isPaletteId(id) ? id : undefined;
  if (paletteId) return { id: paletteId, tokens: paletteVariant(paletteId, base), brand: brandColour(paletteId, base) };
  const theme = themes.find((item) => item.id === id);
  const tokens =
    isUsableTheme(theme) && theme.base === base ? deriveFromTheme(theme.tokens, base) : paletteVariant(fallback, base);
  return { id, tokens, brand: brandColour(fallback, base) };
}

const VARIABLES: [keyof PaletteTokens, string][] = [
  ["base", "--ma-base"],
  ["elevated", "--ma-elevated"],
  ["panel", "--ma-panel"],
  ["panel2", "--ma-panel-2"],
  ["panel3", "--ma-panel-3"],
  ["accent", "--ma-accent"],
  ["accentSoft", "--ma-accent-soft"],
  ["accentDim", "--ma-accent-dim"],
  ["accentFg", "--ma-accent-fg"],
  ["fg", "--ma-fg"],
  ["muted", "--ma-muted"],
  ["success", "--ma-success"],
  ["warning", "--ma-warning"],
  ["danger", "--ma-danger"],
  ["selection", "--ma-selection"],
  ["radius", "--ma-radius"],
  ["fontUi", "--ma-font-ui"],
  ["fontMono", "--ma-font-mono"],
];

/** The style variables of a resolved palette, "--ma-brand" included. */
export function paletteVariables(palette: ResolvedPalette): Record<string, string> {
  const variables: Record<string, string> = {};
  for (const [token, name] of VARIABLES) variables[name] = palette.tokens[token];
  variables["--ma-brand"] = palette.brand;
  return variables;
}
