import { type DayUsage, type Dimension, inDimension } from "./usageRules";

// The trend chart's numbers, apart from drawing: tokens per day, the scale and which labels show.

export interface TrendPoint {
  date: string;
  /** The date without its year ("MM-DD"). */
  label: string;
  tokens: number;
}

export const CHART_WIDTH = 600;
export const CHART_HEIGHT = 220;
export const MAX_X_LABELS = 7;

/** Tokens per date of the dimension, oldest first. */
export function trendSeries(days: DayUsage[], dimension: Dimension): TrendPoint[] {
  const totals = new Map<string, number>();
  for (const day of days) {
    if (!day.date || !inDimension(day.provider, dimension)) continue;
    totals.set(day.date, (totals.get(day.date) ?? 0) + day.tokens);
  }
  return [...totals.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([date, tokens]) => ({ date, label: date.replace(/^\d{4}-/, ""), tokens }));
}

/** The smallest of 1, 2, 2.5, 5 or 10 times a power of ten not below the largest value; 1 for none. */
export function roundedMax(values: number[]): number {
  const largest = Math.max(0, ...values.filter(Number.isFinite));
  if (largest <= 0) return 1;
  let power = 10 ** Math.floor(Math.log10(largest));
  // Floating point can put the power one step too high (log10 of 1000 is 2.9999…).
  if (power > largest) power /= 10;
  for (const step of [1, 2, 2.5, 5, 10]) {
    const candidate = step * power;
    if (candidate >= largest) return candidate;
  }
  return 10 * power;
}

/** Every n-th x label shows. */
export function labelStep(points: number): number {
  return Math.max(1, Math.ceil(points / MAX_X_LABELS));
}

export const GRID_FRACTIONS = [0, 1 / 3, 2 / 3, 1] as const;

export interface ChartBox {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export const CHART_BOX: ChartBox = { left: 48, right: CHART_WIDTH - 12, top: 12, bottom: CHART_HEIGHT - 28 };

/** Where each point sits in the chart's units: centred slots, so bars and the line share positions. */
export function pointPositions(
  points: TrendPoint[],
  max: number,
  box: ChartBox = CHART_BOX,
): Array<{ x: number; y: number }> {
  const slot = (box.right - box.left) / Math.max(1, points.length);
  const height = box.bottom - box.top;
  return points.map((point, i) => ({
    x: box.left + slot * (i + 0.5),
    y: box.bottom - (max > 0 ? Math.min(1, point.tokens / max) : 0) * height,
  }));
}
