// The width of the conversation pane against the width W of the layout. The pane keeps a share of
// W (the ratio) rather than pixels, so a resized window keeps its proportions; both panes keep a
// minimum that gives way on narrow windows.

export const PANE_GAP = 12;
export const DEFAULT_RATIO = 0.62;
export const SPLIT_MIN_WIDTH = 1080;
export const KEY_STEP = 24;
export const KEY_STEP_LARGE = 64;
export const COLLAPSE_ENTER = 64;
export const COLLAPSE_STAY = 32;
export const FULLSCREEN_RELEASE_X = 24;

export const RATIO_KEY = "vask_agent_split_ratio_v2";
export const PIXELS_KEY = "vask_ext_chat_pane_width";
export const RIGHT_OPEN_KEY = "vask_ext_right_pane_open";

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export interface WidthBounds {
  min: number;
  max: number;
}

export function widthBounds(W: number): WidthBounds {
  const min = Math.min(360, Math.max(260, W - 420 - PANE_GAP));
  const appMin = Math.min(420, Math.max(300, W - 360 - PANE_GAP));
  return { min, max: Math.max(min, W - appMin - PANE_GAP) };
}

export function clampRatio(ratio: number): number {
  return Number.isFinite(ratio) ? clamp(ratio, 0.05, 0.95) : DEFAULT_RATIO;
}

export function pixelsFromRatio(ratio: number, W: number): number {
  const { min, max } = widthBounds(W);
  return Math.round(clamp(ratio * Math.max(1, W - PANE_GAP), min, max));
}

export function ratioFromPixels(px: number, W: number): number {
  return clamp(px / Math.max(1, W - PANE_GAP), 0.05, 0.95);
}

export function clampWidth(px: number, W: number): number {
  const { min, max } = widthBounds(W);
  return Math.round(clamp(px, min, max));
}

export const isCompactWidth = (W: number) => W < SPLIT_MIN_WIDTH;

export function sizeTier(width: number): "compact" | "regular" | "wide" {
  return width < 840 ? "compact" : width < 1180 ? "regular" : "wide";
}

/** A stored ratio text: four decimals strictly between 0 and 1, else none. */
export function parseRatio(text: string | undefined): number | undefined {
  const value = text === undefined || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(value) && value > 0 && value < 1 ? value : undefined;
}

export const formatRatio = (ratio: number) => clampRatio(ratio).toFixed(4);

export function parsePixels(text: string | undefined): number | undefined {
  const value = text === undefined ? NaN : Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

/**
 * The ratio to settle on the first sight of a width: the stored one; else stored pixels turned
 * into a share, but only in split mode (a compact layout says nothing about the split the user
 * chose); else the default. Undefined means: not yet.
 */
export function settleRatio(stored: { ratio?: number; pixels?: number }, W: number): number | undefined {
  if (stored.ratio !== undefined) return clampRatio(stored.ratio);
  if (stored.pixels !== undefined) return isCompactWidth(W) ? undefined : ratioFromPixels(stored.pixels, W);
  return DEFAULT_RATIO;
}

/** Where a resizer drag stands: the width it shows and whether either pane is being collapsed. */
export function dragState(
  x: number,
  W: number,
  was: { appCollapsed: boolean; agentCollapsed: boolean },
): { width: number; appCollapsed: boolean; agentCollapsed: boolean } {
  const { min, max } = widthBounds(W);
  return {
    width: clampWidth(x, W),
    appCollapsed: x >= max + (was.appCollapsed ? COLLAPSE_STAY : COLLAPSE_ENTER),
    agentCollapsed: x <= min - (was.agentCollapsed ? COLLAPSE_STAY : COLLAPSE_ENTER),
  };
}

export type DragRelease = { kind: "fullscreen" } | { kind: "close" } | { kind: "width"; width: number };

export function dragRelease(
  x: number,
  pointerX: number,
  W: number,
  state: { appCollapsed: boolean; agentCollapsed: boolean },
): DragRelease {
  if (state.agentCollapsed || pointerX <= FULLSCREEN_RELEASE_X) return { kind: "fullscreen" };
  if (state.appCollapsed) return { kind: "close" };
  return { kind: "width", width: clampWidth(x, W) };
}
