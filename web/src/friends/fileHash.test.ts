// @vitest-environment node
import { createHash, randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { SLICE_BYTES, sha256OfBlob } from "./fileHash";

describe("streamed SHA-256", () => {
  it.each([
    ["0 B", 0],
    ["1 B", 1],
    ["one slice", SLICE_BYTES],
    ["one slice and a byte", SLICE_BYTES + 1],
    ["a random size of MiBs", SLICE_BYTES * 2 + 1 + Math.floor(Math.random() * 3 * 1024 * 1024)],
  ])("matches an independent digest for %s", async (_name, size) => {
    const bytes = randomBytes(size);
    const progress: number[] = [];
    let tick = 0;
    // Each slice takes 150 ms: reports come after the first slice, then only once 200 ms passed.
    const digest = await sha256OfBlob(
      new Blob([bytes]),
      (done) => progress.push(done),
      () => (tick += 150),
    );
    expect(digest).toBe(createHash("sha256").update(bytes).digest("hex"));
    const slices = Math.ceil(size / SLICE_BYTES);
    const expected = Array.from({ length: slices }, (_, i) => Math.min(size, (i + 1) * SLICE_BYTES)).filter(
      (_, i) => i === 0 || i % 2 === 0,
    );
    expect(progress).toEqual(expected);
  });
});
