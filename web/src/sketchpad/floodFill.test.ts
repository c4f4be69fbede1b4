import { describe, expect, it } from "vitest";
import { floodRegion, hexChannels, paintRegion } from "./floodFill";

const PAPER = [252, 252, 250, 255];
const INK = [35, 37, 45, 255];

/** A picture from rows of "." (paper) and "#" (ink), one character a pixel. */
function picture(rows: string[]) {
  const width = rows[0].length;
  const data = new Uint8ClampedArray(width * rows.length * 4);
  rows.forEach((row, y) => [...row].forEach((c, x) => data.set(c === "#" ? INK : PAPER, (y * width + x) * 4)));
  return { width, height: rows.length, data };
}

/** The mask drawn the same way: "o" for filled. */
function drawn(mask: Uint8Array | null, width: number): string[] {
  if (!mask) return [];
  const rows: string[] = [];
  for (let i = 0; i < mask.length; i += width)
    rows.push([...mask.slice(i, i + width)].map((m) => (m ? "o" : ".")).join(""));
  return rows;
}

describe("flood fill", () => {
  const rectangle = ["........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"];
  it.each([
    {
      name: "a closed rectangle fills its inside only",
      rows: rectangle,
      at: [3, 2],
      region: ["........", "........", "..ooo...", "..ooo...", "........", "........"],
    },
    {
      name: "paper fills the whole background region around the rectangle",
      rows: rectangle,
      at: [0, 0],
      region: ["oooooooo", "o.....oo", "o.....oo", "o.....oo", "o.....oo", "oooooooo"],
    },
    {
      name: "a gap only at a corner does not leak",
      rows: ["..#..", ".#...", "#....", "....."],
      at: [0, 0],
      region: ["oo...", "o....", ".....", "....."],
    },
    { name: "a start outside the image fills nothing", rows: ["..", ".."], at: [2, 0], region: [] },
  ])("$name", ({ rows, at, region }) => {
    const image = picture(rows);
    expect(drawn(floodRegion(image, at[0], at[1]), image.width)).toEqual(region);
  });

  it.each([
    { name: "32 above is in, 33 out", row: [100, 132, 133], region: ["oo."] },
    { name: "32 below is in, 33 out", row: [100, 68, 67], region: ["oo."] },
  ])("tolerance per channel: $name", ({ row, region }) => {
    for (const channel of [0, 1, 2, 3]) {
      const data = new Uint8ClampedArray(row.length * 4).fill(100);
      row.forEach((value, x) => (data[x * 4 + channel] = value));
      expect(drawn(floodRegion({ width: row.length, height: 1, data }, 0, 0), row.length)).toEqual(region);
    }
  });

  it("paints the region opaque in the colour and leaves the rest", () => {
    const image = picture([".#.", ".#."]);
    image.data[3] = 0;
    paintRegion(image, floodRegion(image, 0, 0, 255 /* everything */) as Uint8Array, hexChannels("#3B82F6"));
    expect([...image.data.slice(0, 4)]).toEqual([59, 130, 246, 255]);
    const partial = picture(["..#", "..#"]);
    paintRegion(partial, floodRegion(partial, 0, 0) as Uint8Array, hexChannels("#EF4444"));
    expect([...partial.data.slice(8, 12)]).toEqual(INK);
  });
});
