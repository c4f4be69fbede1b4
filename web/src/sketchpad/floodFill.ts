// The fill tool's region: a scanline flood fill over the composited pixels, 4-connected, with a
// per-channel tolerance. Pure, so a replayed fill covers exactly the region it covered when drawn.

export interface Pixels {
  width: number;
  height: number;
  /** RGBA, row by row. */
  data: Uint8ClampedArray;
}

export const FILL_TOLERANCE = 32;

/**
 * The pixels reachable from (x, y) through neighbours above, below, left and right whose every
 * channel lies within `tolerance` of the start pixel's; 1 in the mask marks one. Null when the
 * start lies outside the image.
 */
export function floodRegion(image: Pixels, x: number, y: number, tolerance = FILL_TOLERANCE): Uint8Array | null {
  const { width, height, data } = image;
  const sx = Math.floor(x);
  const sy = Math.floor(y);
  if (sx < 0 || sy < 0 || sx >= width || sy >= height) return null;
  const start = (sy * width + sx) * 4;
  const target = [data[start], data[start + 1], data[start + 2], data[start + 3]];
  const mask = new Uint8Array(width * height);
  const matches = (index: number): boolean => {
    if (mask[index]) return false;
    const o = index * 4;
    return (
      Math.abs(data[o] - target[0]) <= tolerance &&
      Math.abs(data[o + 1] - target[1]) <= tolerance &&
      Math.abs(data[o + 2] - target[2]) <= tolerance &&
      Math.abs(data[o + 3] - target[3]) <= tolerance
    );
  };
  const seeds: number[] = [sx, sy];
  while (seeds.length) {
    const seedY = seeds.pop() as number;
    const seedX = seeds.pop() as number;
    const row = seedY * width;
    if (!matches(row + seedX)) continue;
    let left = seedX;
    let right = seedX;
    while (left > 0 && matches(row + left - 1)) left -= 1;
    while (right < width - 1 && matches(row + right + 1)) right += 1;
    mask.fill(1, row + left, row + right + 1);
    // One seed per run of matching pixels in the rows above and below, within the span only:
    // reaching past its ends would join regions that touch only at a corner.
    for (const ny of [seedY - 1, seedY + 1]) {
      if (ny < 0 || ny >= height) continue;
      let inRun = false;
      for (let nx = left; nx <= right; nx += 1) {
        const hit = matches(ny * width + nx);
        if (hit && !inRun) seeds.push(nx, ny);
        inRun = hit;
      }
    }
  }
  return mask;
}

/** Paints the masked pixels opaque in the colour. */
export function paintRegion(image: Pixels, mask: Uint8Array, color: readonly [number, number, number]): void {
  for (let i = 0; i < mask.length; i += 1) {
    if (!mask[i]) continue;
    const o = i * 4;
    image.data[o] = color[0];
    image.data[o + 1] = color[1];
    image.data[o + 2] = color[2];
    image.data[o + 3] = 255;
  }
}

/** "#RRGGBB" as its three channels; black for anything else. */
export function hexChannels(hex: string): [number, number, number] {
  const match = /^#([0-9a-f]{6})$/i.exec(hex.trim());
  if (!match) return [0, 0, 0];
  const value = Number.parseInt(match[1], 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}
