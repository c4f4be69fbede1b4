import { describe, expect, it } from "vitest";
import {
  PALETTE_IDS,
  type PaletteBase,
  type UserTheme,
  normalisePaletteId,
  paletteVariables,
  paletteVariant,
  resolvePalette,
  withAlpha,
} from "./palettes";

const blueAccent: UserTheme = {
  id: "ocean",
  name: "Ocean",
  source: "user",
  base: "dark",
  status: "ok",
  tokens: { global: { accent: " #4C9BFF " } },
};
const lightTheme: UserTheme = { ...blueAccent, id: "sunny", base: "light" };
const noTokens: UserTheme = { id: "bare", name: "Bare", source: "user", base: "dark", status: "ok" };
const corrupted: UserTheme = { ...blueAccent, id: "broken", status: "corrupted" };
const themes = [blueAccent, lightTheme, noTokens, corrupted];

describe("palette resolution", () => {
  it.each<[string, unknown, PaletteBase, string, string]>([
    // [case, setting, base, marked id, palette whose variant is used]
    ["absent", undefined, "dark", "charcoal", "charcoal"],
    ["system on light", "system", "light", "white", "white"],
    ["blank", "  ", "light", "white", "white"],
    ["legacy dark", "dark", "light", "charcoal", "charcoal"],
    ["legacy light", "light", "dark", "white", "white"],
    ["high-contrast-light on dark", "high-contrast-light", "dark", "high-contrast", "high-contrast"],
    ["high-contrast-dark on light", "high-contrast-dark", "light", "high-contrast", "high-contrast"],
    ["table palette, trimmed", " paper ", "light", "paper", "paper"],
    ["user theme of the other base", "sunny", "dark", "sunny", "charcoal"],
    ["user theme without tokens", "bare", "dark", "bare", "charcoal"],
    ["corrupted user theme", "broken", "light", "broken", "white"],
    ["unknown id", "gone", "dark", "gone", "charcoal"],
  ])("%s", (_, setting, base, id, variantOf) => {
    const palette = resolvePalette(setting, base, themes);
    expect(palette.id).toBe(id);
    expect(palette.tokens).toEqual(paletteVariant(variantOf, base));
  });

  it("derives a user theme that gives only an accent from the default palette of its base", () => {
    const palette = resolvePalette("ocean", "dark", themes);
    expect(palette.tokens).toEqual({
      ...paletteVariant("charcoal", "dark"),
      accent: "#4C9BFF",
      accentDim: "rgba(76, 155, 255, .14)",
      selection: "rgba(76, 155, 255, .32)",
    });
  });

  it("takes each named token of a user theme, the semantic ones first", () => {
    const tokens = {
      global: {
        bg: "#101010",
        "bg-elevated": "#111111",
        "bg-inset": "#121212",
        accent: "rgb(10 20 30)",
        "accent-fg": "#fff",
        fg: "#eee",
        "fg-muted": "#999",
        success: "green",
        warning: "orange",
        danger: "red",
        radius: "4px",
        "font-ui": "Inter",
        "font-mono": "Fira Code",
      },
      semantic: { "card-bg": "#131313", selection: "#ff000055" },
    };
    const palette = resolvePalette("full", "light", [{ ...blueAccent, id: "full", base: "light", tokens }]);
    const white = paletteVariant("white", "light");
    expect(palette.tokens).toEqual({
      base: "#101010",
      elevated: "#131313",
      panel: "#121212",
      panel2: white.panel2,
      panel3: white.panel3,
      accent: "rgb(10 20 30)",
      accentSoft: white.accentSoft,
      accentDim: "color-mix(in srgb, rgb(10 20 30) 14%, transparent)",
      accentFg: "#fff",
      fg: "#eee",
      muted: "#999",
      success: "green",
      warning: "orange",
      danger: "red",
      selection: "#ff000055",
      radius: "4px",
      fontUi: "Inter",
      fontMono: "Fira Code",
    });
  });

  // A form other than hex still gives a colour CSS accepts; hex gives the palettes' own rgba() text.
  it.each([
    ["#4C9BFF", 0.14, "rgba(76, 155, 255, .14)"],
    ["#abc", 0.32, "rgba(170, 187, 204, .32)"],
    ["rgb(10 20 30)", 0.14, "color-mix(in srgb, rgb(10 20 30) 14%, transparent)"],
    ["hsl(200 50% 50%)", 0.32, "color-mix(in srgb, hsl(200 50% 50%) 32%, transparent)"],
    ["rebeccapurple", 0.14, "color-mix(in srgb, rebeccapurple 14%, transparent)"],
    ["#4C9BFF80", 0.14, "color-mix(in srgb, #4C9BFF80 14%, transparent)"],
  ] as const)("accent %s at %s", (accent, alpha, expected) => {
    expect(withAlpha(accent, alpha)).toBe(expected);
  });

  it("gives the brand colour and all nineteen variables of every palette", () => {
    for (const id of PALETTE_IDS)
      for (const base of ["dark", "light"] as const) {
        const variables = paletteVariables(resolvePalette(id, base, []));
        expect(Object.keys(variables)).toHaveLength(19);
        expect(Object.values(variables).every((value) => value.length > 0)).toBe(true);
        expect(variables["--ma-brand"]).toBe(
          id === "aurora-blue" ? (base === "dark" ? "#4C9BFF" : "#2563EB") : base === "dark" ? "#A855F7" : "#7C3AED",
        );
      }
    expect(paletteVariables(resolvePalette("high-contrast", "light", []))).toMatchObject({
      "--ma-base": "#FFFFFF",
      "--ma-panel-2": "#E8E8E8",
      "--ma-accent-dim": "rgba(0, 49, 217, .18)",
      "--ma-success": "#007A3D",
      "--ma-danger": "#C40000",
      "--ma-radius": "8px",
      "--ma-font-mono": "'JetBrains Mono', ui-monospace, 'Cascadia Code', Consolas, monospace",
    });
    expect(normalisePaletteId(42)).toBe("system");
  });
});
