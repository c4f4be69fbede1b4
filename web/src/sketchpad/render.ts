import { type Board, GRID_STEP, type Point, type Stroke } from "./boards";
import { floodRegion, hexChannels, paintRegion } from "./floodFill";

// Drawing a board. The strokes live on a layer of the board's own size, whatever the window or
// the device pixel ratio, so a replayed fill covers the region it covered when it was drawn and
// exported or inserted images do not depend on the zoom.

export interface Colours {
  ink: string;
  paper: string;
}

export function createLayer(board: Pick<Board, "width" | "height">): HTMLCanvasElement {
  const layer = document.createElement("canvas");
  layer.width = board.width;
  layer.height = board.height;
  return layer;
}

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("canvas 2D context is unavailable");
  return ctx;
}

function arrowHead(ctx: CanvasRenderingContext2D, from: Point, to: Point, width: number): void {
  const length = Math.max(10, width * 3.5);
  const angle = Math.atan2(to.y - from.y, to.x - from.x);
  for (const side of [-1, 1]) {
    const a = angle + Math.PI + (side * 28 * Math.PI) / 180;
    ctx.moveTo(to.x, to.y);
    ctx.lineTo(to.x + length * Math.cos(a), to.y + length * Math.sin(a));
  }
}

/** Paints the region under the fill's point over paper plus strokes, on the stroke layer only. */
function fill(layer: HTMLCanvasElement, stroke: Stroke, paper: string): void {
  const point = stroke.points[0];
  if (!point) return;
  const composite = createLayer(layer);
  const cctx = context(composite);
  cctx.fillStyle = paper;
  cctx.fillRect(0, 0, composite.width, composite.height);
  cctx.drawImage(layer, 0, 0);
  const mask = floodRegion(cctx.getImageData(0, 0, composite.width, composite.height), point.x, point.y);
  if (!mask) return;
  const ctx = context(layer);
  const pixels = ctx.getImageData(0, 0, layer.width, layer.height);
  paintRegion(pixels, mask, hexChannels(stroke.color));
  ctx.putImageData(pixels, 0, 0);
}

/** Draws one stroke onto a layer, in board units. */
export function drawStroke(layer: HTMLCanvasElement, stroke: Stroke, paper: string): void {
  if (stroke.tool === "fill") return fill(layer, stroke, paper);
  const ctx = context(layer);
  const points = stroke.points;
  if (!points.length) return;
  ctx.save();
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.strokeStyle = stroke.color;
  ctx.lineWidth = stroke.tool === "eraser" ? Math.max(16, stroke.width * 4) : stroke.width;
  // The eraser cuts the stroke layer, so paper and grid show through.
  ctx.globalCompositeOperation = stroke.tool === "eraser" ? "destination-out" : "source-over";
  ctx.beginPath();
  const first = points[0];
  const last = points[points.length - 1];
  switch (stroke.tool) {
    case "pen":
    case "eraser":
      ctx.moveTo(first.x, first.y);
      for (const p of points.length > 1 ? points.slice(1) : [first]) ctx.lineTo(p.x, p.y);
      break;
    case "line":
    case "arrow":
      ctx.moveTo(first.x, first.y);
      ctx.lineTo(last.x, last.y);
      if (stroke.tool === "arrow") arrowHead(ctx, first, last, stroke.width);
      break;
    case "rect":
      ctx.rect(
        Math.min(first.x, last.x),
        Math.min(first.y, last.y),
        Math.abs(last.x - first.x),
        Math.abs(last.y - first.y),
      );
      break;
    case "ellipse":
      ctx.ellipse(
        (first.x + last.x) / 2,
        (first.y + last.y) / 2,
        Math.abs(last.x - first.x) / 2,
        Math.abs(last.y - first.y) / 2,
        0,
        0,
        Math.PI * 2,
      );
      break;
  }
  ctx.stroke();
  ctx.restore();
}

/** Replays every stroke in order onto an emptied layer. */
export function replay(layer: HTMLCanvasElement, strokes: readonly Stroke[], paper: string): void {
  context(layer).clearRect(0, 0, layer.width, layer.height);
  for (const stroke of strokes) drawStroke(layer, stroke, paper);
}

/** Paper, the dot grid, then the stroke layer; `ctx` is already scaled to board units. */
export function compose(ctx: CanvasRenderingContext2D, layer: HTMLCanvasElement, colours: Colours): void {
  ctx.fillStyle = colours.paper;
  ctx.fillRect(0, 0, layer.width, layer.height);
  ctx.save();
  ctx.globalAlpha = 0.12;
  ctx.fillStyle = colours.ink;
  for (let y = GRID_STEP; y < layer.height; y += GRID_STEP)
    for (let x = GRID_STEP; x < layer.width; x += GRID_STEP) ctx.fillRect(x - 1, y - 1, 2, 2);
  ctx.restore();
  ctx.drawImage(layer, 0, 0);
}

/** The board as a PNG data URL at `scale` of its size. */
export function boardPng(board: Board, colours: Colours, scale = 1): string {
  const layer = createLayer(board);
  replay(layer, board.strokes, colours.paper);
  const out = document.createElement("canvas");
  out.width = Math.max(1, Math.round(board.width * scale));
  out.height = Math.max(1, Math.round(board.height * scale));
  const ctx = context(out);
  ctx.scale(scale, scale);
  compose(ctx, layer, colours);
  return out.toDataURL("image/png");
}
