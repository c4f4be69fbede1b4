import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { createSseFrameParser, SseFramingError, type SseFrame, type SseFrameParserOptions } from "./sseParser";

const encoder = new TextEncoder();

interface Outcome {
  frames: SseFrame[];
  error: string | null;
}

function run(
  chunks: (Uint8Array | string)[],
  limit = 1 << 20,
  options: SseFrameParserOptions = {},
  partial = false,
): Outcome {
  const parser = createSseFrameParser(limit, options);
  const frames: SseFrame[] = [];
  const onFrame = (frame: SseFrame) => frames.push(frame);
  try {
    for (const chunk of chunks) parser.push(chunk, onFrame);
    parser.finish(onFrame, { dispatchPartial: partial });
    return { frames, error: null };
  } catch (error) {
    expect(error).toBeInstanceOf(SseFramingError);
    expect((error as Error).name).toBe("SseFramingError");
    return { frames, error: (error as Error).message };
  }
}

function split(bytes: Uint8Array, cuts: number[]): Uint8Array[] {
  const points = [...new Set(cuts.map((c) => c % (bytes.length + 1)))].sort((a, b) => a - b);
  const parts: Uint8Array[] = [];
  let last = 0;
  for (const p of points) {
    parts.push(bytes.slice(last, p));
    last = p;
  }
  parts.push(bytes.slice(last));
  return parts;
}

// Pieces chosen to hit the awkward spots: every terminator, CR right before LF, comments, fields
// without a colon, multi-byte characters (2, 3 and 4 bytes) and ids with NUL.
const piece = fc.constantFrom(
  "data: 你好",
  "data:x",
  "data",
  "event: ping",
  "id: 7",
  "id: a\u0000b",
  "retry: 1500",
  "retry: 1x",
  ": comment",
  "data: 😀 é",
  "data:\uFEFFz",
  "\r",
  "\n",
  "\r\n",
  "\r\n\r\n",
  "\n\n",
  "\r\r",
);
const validStream = fc
  .tuple(fc.boolean(), fc.array(piece, { maxLength: 24 }))
  .map(([bom, pieces]) => (bom ? "\uFEFF" : "") + pieces.join(""));

describe("SSE frame parser", () => {
  it("gives the same frames however valid input is split", () => {
    fc.assert(
      fc.property(validStream, fc.array(fc.nat(), { maxLength: 8 }), fc.boolean(), (text, cuts, partial) => {
        const bytes = encoder.encode(text);
        const whole = run([bytes], 1 << 20, {}, partial);
        expect(whole.error).toBeNull();
        expect(run(split(bytes, cuts), 1 << 20, {}, partial)).toEqual(whole);
        // one byte at a time is the harshest split
        expect(run(split(bytes, [...bytes.keys()]), 1 << 20, {}, partial)).toEqual(whole);
      }),
    );
  });

  it("agrees on the frames before an invalid byte however the input is split", () => {
    const bad = fc.constantFrom([0xff], [0xc0, 0x80], [0xed, 0xa0, 0x80], [0xe4, 0xbd], [0xf4, 0x90, 0x80, 0x80]);
    fc.assert(
      fc.property(validStream, bad, validStream, fc.array(fc.nat(), { maxLength: 6 }), (head, junk, tail, cuts) => {
        const bytes = new Uint8Array([...encoder.encode(head), ...junk, ...encoder.encode(tail)]);
        const whole = run([bytes]);
        expect(whole.error).toBe("invalid_utf8");
        expect(run(split(bytes, cuts))).toEqual(whole);
      }),
    );
  });

  it("agrees on frames before an oversized frame however the input is split", () => {
    fc.assert(
      fc.property(validStream, fc.array(fc.nat(), { maxLength: 6 }), (text, cuts) => {
        const bytes = encoder.encode(text);
        expect(run(split(bytes, cuts), 24)).toEqual(run([bytes], 24));
      }),
    );
  });

  it.each<[string, (string | Uint8Array)[], Outcome, SseFrameParserOptions?]>([
    [
      "default event, joined data, id and retry",
      ["data: a\ndata:b\nid: 9\nretry: 250\n\n"],
      { frames: [{ event: "message", data: "a\nb", id: "9", retryMs: 250 }], error: null },
    ],
    [
      "id with NUL and bad retry are ignored",
      ["id: 1\u00002\nretry: 5s\ndata: x\n\n"],
      { frames: [{ event: "message", data: "x" }], error: null },
    ],
    [
      "a field without colon is an empty value",
      ["data\n\n"],
      { frames: [{ event: "message", data: "" }], error: null },
    ],
    ["comments and unknown fields", [": hi\nfoo: bar\n\n"], { frames: [], error: null }],
    ["only one BOM is dropped", ["\uFEFF\uFEFFdata: x\n\n"], { frames: [], error: null }],
    ["unterminated frame is dropped without dispatchPartial", ["data: x"], { frames: [], error: null }],
    [
      "CR at the end of the final chunk ends the line",
      ["data: x\r\r"],
      { frames: [{ event: "message", data: "x" }], error: null },
    ],
    [
      "truncated multi-byte sequence at the end",
      [new Uint8Array([0x64, 0x61, 0x74, 0x61, 0x3a, 0xe4, 0xbd])],
      { frames: [], error: "invalid_utf8" },
    ],
    [
      "frame above the limit",
      ["data: 0123456789012345678901234567890123\n\n"],
      { frames: [], error: "frame_too_large" },
    ],
    [
      "unterminated line above the limit",
      ["data: ", "01234567890123456789012345678901234"],
      { frames: [], error: "frame_too_large" },
    ],
    [
      "frame right at the limit",
      ["data: 012345678901234567890123456789012\n\n"],
      { frames: [{ event: "message", data: "012345678901234567890123456789012" }], error: null },
    ],
    [
      "frame at the limit whose ending CR waits for the next chunk",
      ["data: 012345678901234567890123456789012\r", "\r"],
      { frames: [{ event: "message", data: "012345678901234567890123456789012" }], error: null },
    ],
  ])("%s", (_name, chunks, expected) => {
    expect(run(chunks, 40)).toEqual(expected);
  });

  it("keeps the id across frames only with persistId and emits empty pings only when asked", () => {
    const text = "id: 4\ndata: a\n\ndata: b\n\nevent: ping\n\n";
    expect(run([text]).frames).toEqual([
      { event: "message", data: "a", id: "4" },
      { event: "message", data: "b" },
    ]);
    expect(run([text], 1 << 20, { persistId: true, emitEmptyPing: true }).frames).toEqual([
      { event: "message", data: "a", id: "4" },
      { event: "message", data: "b", id: "4" },
      { event: "ping", data: "", id: "4" },
    ]);
  });

  it("dispatches an unterminated frame when finishing with dispatchPartial", () => {
    expect(run(["data: a\ndata: b"], 1 << 20, {}, true).frames).toEqual([{ event: "message", data: "a\nb" }]);
  });

  it("replaces invalid bytes when not fatal, and stays failed until reset when fatal", () => {
    expect(
      run([new Uint8Array([0x64, 0x61, 0x74, 0x61, 0x3a, 0xff, 0x0a, 0x0a])], 100, { fatalUtf8: false }).frames,
    ).toEqual([{ event: "message", data: "\uFFFD" }]);
    const parser = createSseFrameParser(100);
    const frames: SseFrame[] = [];
    expect(() => parser.push(new Uint8Array([0xff]), (f) => frames.push(f))).toThrow("invalid_utf8");
    expect(() => parser.push("data: x\n\n", (f) => frames.push(f))).toThrow("invalid_utf8");
    parser.reset();
    parser.push("data: x\n\n", (f) => frames.push(f));
    expect(frames).toEqual([{ event: "message", data: "x" }]);
  });

  it.each([0, -1, 1.5, Number.MAX_SAFE_INTEGER + 1])("refuses the frame limit %s", (limit) => {
    expect(() => createSseFrameParser(limit)).toThrow("Invalid SSE frame limit");
  });
});
