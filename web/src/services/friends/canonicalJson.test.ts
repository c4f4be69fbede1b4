// @vitest-environment node
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { canonicalJson, utf8Length } from "./canonicalJson";

const codeOf = (run: () => unknown) => {
  try {
    run();
    return "ok";
  } catch (error) {
    return (error as { code?: string }).code ?? String(error);
  }
};

const nest = (depth: number): unknown => (depth === 0 ? 0 : [nest(depth - 1)]);
/** An object whose node count is exactly `nodes` (one root, arrays of 127 at most). */
const withNodes = (nodes: number) => {
  const out: Record<string, number[]> = {};
  let left = nodes - 1;
  for (let k = 0; left > 0; k++) {
    const size = Math.min(128, left);
    out[`k${String(k).padStart(2, "0")}`] = new Array<number>(size - 1).fill(0);
    left -= size;
  }
  return out;
};

describe("canonical JSON", () => {
  it.each([
    ["members sorted, no whitespace", { b: 1, a: [true, null] }, '{"a":[true,null],"b":1}'],
    ["keys by UTF-16 code unit: 😀 (D83D…) before U+FFFF", { "\uffff": 1, "😀": 2 }, '{"😀":2,"\uffff":1}'],
    ["upper case before lower, shorter prefix first", { b: 0, B: 0, bb: 0, a: 0 }, '{"B":0,"a":0,"b":0,"bb":0}'],
    ["escapes as JSON writes them", 'q"\\\n\u0001é', '"q\\"\\\\\\n\\u0001é"'],
    ["a null-prototype object is plain", Object.assign(Object.create(null), { z: "", y: -7 }), '{"y":-7,"z":""}'],
    ["the largest safe integer", 2 ** 53 - 1, "9007199254740991"],
    ["64 keys", Object.fromEntries(Array.from({ length: 64 }, (_, i) => [`k${i}`, 0])), expect.any(String)],
    ["depth 12", nest(12), "[".repeat(12) + "0" + "]".repeat(12)],
    ["128 elements", new Array(128).fill(1), `[${new Array(128).fill(1).join(",")}]`],
    ["4,096 nodes", withNodes(4096), expect.any(String)],
    ["a string whose text is 65,536 bytes", "a".repeat(65_534), `"${"a".repeat(65_534)}"`],
  ])("writes %s", (_name, value, text) => {
    expect(canonicalJson(value)).toEqual(text);
  });

  it.each([
    ["1.5", 1.5, "invalid_number"],
    ["-0", -0, "invalid_number"],
    ["2^53", 2 ** 53, "invalid_number"],
    ["NaN", Number.NaN, "invalid_number"],
    ["a lone high surrogate", "a\ud800", "invalid_unicode"],
    ["a lone low surrogate in a key", { "\udc00": 1 }, "invalid_unicode"],
    ["depth 13", nest(13), "payload_too_complex"],
    ["129 elements", new Array(129).fill(1), "payload_too_complex"],
    ["4,097 nodes", withNodes(4097), "payload_too_complex"],
    ["a string whose text is 65,537 bytes", "a".repeat(65_535), "payload_too_large"],
    ["a string of 65,537 bytes", "é".repeat(32_768) + "a", "payload_too_large"],
    ["many strings together too long", Array.from({ length: 3 }, () => "a".repeat(30_000)), "payload_too_large"],
    ["65 keys", Object.fromEntries(Array.from({ length: 65 }, (_, i) => [`k${i}`, 0])), "invalid_json"],
    ['a "__proto__" key (JSON.parse makes it an own key)', JSON.parse('{"__proto__":1}'), "invalid_json"],
    ['a "constructor" key', { constructor: 1 }, "invalid_json"],
    ['a "prototype" key', { prototype: 1 }, "invalid_json"],
    ["a Date", new Date(0), "invalid_json"],
    ["a Map", new Map(), "invalid_json"],
    ["undefined in an array", [undefined], "invalid_json"],
    ["a bigint", 1n, "invalid_json"],
    ["a function", () => 1, "invalid_json"],
  ])("refuses %s", (_name, value, code) => {
    expect(codeOf(() => canonicalJson(value))).toBe(code);
  });

  it("counts nodes and depth before anything else of a value, and the whole text last", () => {
    expect(codeOf(() => canonicalJson([nest(12), "\ud800"]))).toBe("payload_too_complex");
    const limits = { stringBytes: 6, nodes: 2, arrayLength: 8 };
    // Too many nodes and too long: the node count is seen first.
    expect(codeOf(() => canonicalJson([1, "abcdefgh"], limits))).toBe("payload_too_complex");
    // UTF-8 bytes by code point: 😀 is 4 bytes, its text 6.
    expect(canonicalJson("😀", limits)).toBe('"😀"');
    expect(codeOf(() => canonicalJson("😀a", limits))).toBe("payload_too_large");
  });

  const forbidden = new Set(["__proto__", "prototype", "constructor"]);
  const { value: jsonValue } = fc.letrec((tie) => ({
    value: fc.oneof(
      { depthSize: "small", maxDepth: 4 },
      fc.constant(null),
      fc.boolean(),
      fc.maxSafeInteger().map((n) => (Object.is(n, -0) ? 0 : n)),
      fc.string({ unit: "grapheme", maxLength: 12 }),
      fc.array(tie("value"), { maxLength: 5 }),
      fc.dictionary(
        fc.string({ unit: "binary", maxLength: 6 }).filter((k) => !forbidden.has(k) && utf8Length(k) !== null),
        tie("value"),
        { maxKeys: 6 },
      ),
    ),
  }));

  const reordered = (value: unknown): unknown => {
    if (Array.isArray(value)) return value.map(reordered);
    if (value === null || typeof value !== "object") return value;
    const entries = Object.entries(value).reverse();
    return Object.fromEntries(entries.map(([k, v]) => [k, reordered(v)]));
  };

  it("parses back to its value, ignores key order and counts the bytes Node counts", () => {
    fc.assert(
      fc.property(jsonValue, (value) => {
        const text = canonicalJson(value);
        expect(JSON.parse(text)).toEqual(value);
        expect(canonicalJson(reordered(value))).toBe(text);
        expect(utf8Length(text)).toBe(Buffer.byteLength(text, "utf8"));
      }),
      { numRuns: 300 },
    );
  });
});
