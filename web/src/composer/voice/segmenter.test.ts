import { describe, expect, it } from "vitest";
import { createSegmenter, meterLevel } from "./segmenter";

const RATE = 8_000;
const block = (ms: number, amplitude: number) =>
  Float32Array.from({ length: (RATE * ms) / 1000 }, (_, i) => (i % 2 ? amplitude : -amplitude));
// Blocks of 100 ms: loud ("S") well above the silence threshold, quiet ("_") just under it.
const blocks = (pattern: string) => [...pattern].map((c) => block(100, c === "S" ? 0.3 : 0.019));

/** Pushes the pattern; the lengths (in 100 ms) of the utterances cut on the way and of the rest. */
function run(pattern: string) {
  const segmenter = createSegmenter(RATE);
  const cuts: number[] = [];
  blocks(pattern).forEach((b, i) => {
    const cut = segmenter.push(b);
    if (cut) cuts.push(i + 1, cut.length / (RATE / 10));
  });
  return { cuts, rest: (segmenter.finish()?.length ?? 0) / (RATE / 10) };
}

describe("segmentation", () => {
  it.each([
    // [pattern, [block after which a cut falls, its length]..., rest]
    ["600 ms of speech then 700 ms of quiet: cut", "SSSSSS_______", [13, 13], 0],
    ["500 ms of speech is too little to cut on", "SSSSS_______", [], 12],
    ["600 ms of quiet is too little to cut on", "SSSSSS______", [], 12],
    ["a pause in the speech counts towards it", "SS___SS_______", [14, 14], 0],
    ["a short pause does not end the utterance", "SSSS______SSSS_______", [21, 21], 0],
    ["quiet before speech keeps only the block before it", "_____SSSSSS_______", [18, 14], 0],
    ["two utterances", "SSSSSS_______SSSSSSS_______", [13, 13, 27, 14], 0],
    ["the rest after a cut is what follows it", "SSSSSS_______SSSSS", [13, 13], 5],
    ["quiet alone is never an utterance", "__________", [], 0],
    ["under 0.4 s is skipped", "SSS", [], 0],
    ["0.4 s is kept", "SSSS", [], 4],
  ])("%s", (_name, pattern, cuts, rest) => {
    expect(run(pattern)).toEqual({ cuts, rest });
  });

  it("counts time by samples, whatever the blocks' sizes", () => {
    const segmenter = createSegmenter(RATE);
    // 650 ms of speech in uneven blocks, then quiet 50 ms at a time.
    for (const ms of [250, 250, 150]) expect(segmenter.push(block(ms, 0.3))).toBeUndefined();
    for (let i = 1; i < 14; i++) expect(segmenter.push(block(50, 0))).toBeUndefined();
    expect(segmenter.push(block(50, 0))?.length).toBe((RATE * 1350) / 1000);
  });

  it("shows three times the RMS on the meter, up to full", () => {
    expect(meterLevel(block(250, 0.1))).toBeCloseTo(0.3);
    expect(meterLevel(block(250, 0.5))).toBe(1);
    expect(meterLevel(new Float32Array())).toBe(0);
  });
});
