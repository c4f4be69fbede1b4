// A board and its strokes, and the rules about them that need no canvas.

export type Tool = "pen" | "line" | "arrow" | "rect" | "ellipse" | "eraser" | "fill";

export interface Point {
  x: number;
  y: number;
}

export interface Stroke {
  tool: Tool;
  /** "#RRGGBB". */
  color: string;
  width: number;
  points: Point[];
}

export interface Board {
  id: string;
  name: string;
  width: number;
  height: number;
  strokes: Stroke[];
  /** A small PNG data URL for the history. */
  preview: string;
  createdAt: number;
  updatedAt: number;
}

export const BOARD_WIDTH = 1600;
export const BOARD_HEIGHT = 1000;
export const GRID_STEP = 40;
export const MAX_BOARDS = 50;
export const AUTOSAVE_DELAY_MS = 700;
export const CONFIRM_WINDOW_MS = 3000;
export const PALETTE = ["#23252D", "#6B7280", "#8B5CF6", "#3B82F6", "#10B981", "#F59E0B", "#EF4444", "#EC4899"];
export const DEFAULT_INK = "#23252D";
export const DEFAULT_PAPER = "#FCFCFA";

/** "<untitled> <n>" with n one past the highest number among boards named that way. */
export function nextBoardName(untitled: string, existing: readonly string[]): string {
  const prefix = `${untitled} `;
  let highest = 0;
  for (const name of existing) {
    if (!name.startsWith(prefix)) continue;
    const digits = name.slice(prefix.length);
    if (/^\d+$/.test(digits)) highest = Math.max(highest, Number(digits));
  }
  return `${prefix}${highest + 1}`;
}

export function newBoard(name: string, now: number): Board {
  return {
    id: `sb_${now.toString(36)}`,
    name,
    width: BOARD_WIDTH,
    height: BOARD_HEIGHT,
    strokes: [],
    preview: "",
    createdAt: now,
    updatedAt: now,
  };
}

/** The byte size of a base64 data URL's content, as the insert limit counts it. */
export function dataUrlBytes(url: string): number {
  const comma = url.indexOf(",");
  return Math.floor(0.75 * (comma >= 0 ? url.length - comma - 1 : url.length));
}
