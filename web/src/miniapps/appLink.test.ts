import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { appLinkMarkdown, buildAppLink, parseAppLink } from "./appLink";

const many = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`k${i}`, "v"]));

describe("building app links", () => {
  it.each([
    [["notes"], "vask-app://notes"],
    [["notes", "open/doc 1"], "vask-app://notes/open/doc%201"],
    [["notes", "open", { b: "2", a: "1" }], "vask-app://notes/open?a=1&b=2"],
    [["notes", "go", { q: "it's (x)*!" }], "vask-app://notes/go?q=it%27s%20%28x%29%2A%21"],
  ] as const)("%j → %s", (args, expected) => {
    expect(buildAppLink(...(args as unknown as [string, string?, Record<string, string>?]))).toBe(expected);
  });

  it.each([
    [["bad id"], "Invalid application id"],
    [["a", "a/../b"], "Invalid application action"],
    [["a", "a//b"], "Invalid application action"],
    [["a", " x"], "Invalid application action"],
    [["a", "x?y"], "Invalid application action"],
    [["a", "x".repeat(513)], "Invalid application action"],
    [["a", null, { a: "1" }], "Invalid application parameters"],
    [["a", "x", many(65)], "Invalid application parameters"],
    [["a", "x", JSON.parse('{"__proto__":"1"}')], "Invalid application parameter"],
    [["a", "x", { constructor: "1" }], "Invalid application parameter"],
    [["a", "x", { k: "v\0" }], "Invalid application parameter"],
    [["a", "x", { k: "v".repeat(4097) }], "Invalid application parameter"],
    [["a", "x", { ["k".repeat(129)]: "v" }], "Invalid application parameter"],
    [
      ["a", "x", { a: "v".repeat(4096), b: "v".repeat(4096), c: "v".repeat(4096), d: "v".repeat(4096) }],
      "Application link is too long",
    ],
  ] as const)("%j fails with %s", (args, text) => {
    expect(() => buildAppLink(...(args as unknown as [string, string?, Record<string, string>?]))).toThrow(text);
  });

  it("accepts 64 parameters", () => {
    expect(buildAppLink("a", "x", many(64))).toMatch(/^vask-app:\/\/a\/x\?k0=v&k1=v/);
  });

  it("escapes the markdown name", () => {
    expect(appLinkMarkdown("notes", "a[b]\\c\r\nd")).toBe("[a\\[b\\]\\\\c  d](vask-app://notes)");
  });
});

describe("parsing app links", () => {
  it("canonicalises the scheme's case, parameter order and plus signs", () => {
    expect(parseAppLink("VASK-APP://notes/open?b=2&a=x+y")).toEqual({
      appId: "notes",
      action: "open",
      params: { a: "x y", b: "2" },
      href: "vask-app://notes/open?a=x%20y&b=2",
    });
    expect(parseAppLink("vask-app://notes")).toEqual({
      appId: "notes",
      action: null,
      params: {},
      href: "vask-app://notes",
    });
  });

  it.each([
    "vask-app://notes/a/../b",
    "vask-app://notes?a=1",
    "vask-app://notes/x?" + Array.from({ length: 65 }, (_, i) => `k${i}=v`).join("&"),
    "vask-app://notes/x?__proto__=1",
    "vask-app://notes/x?a=1&a=2",
    "vask-app://notes/x?a=1&&b=2",
    "vask-app://notes/x?a=%zz",
    "vask-app://notes/%zz",
    "vask-app://notes/a%2Fb",
    "vask-app://notes/a%5Cb",
    "vask-app://notes/",
    "vask-app://notes/x y",
    "vask-app://no tes",
    "vask-app://-notes",
    "https://notes",
    "vask-app://notes/" + "x".repeat(16_384),
  ])("%s is not a link", (text) => {
    expect(parseAppLink(text)).toBeUndefined();
  });

  const key = fc
    .string({ minLength: 1, maxLength: 20 })
    .filter((k) => !/[\u0000-\u001f\u007f-\u009f]/.test(k) && !["__proto__", "prototype", "constructor"].includes(k));
  const segment = fc
    .string({ minLength: 1, maxLength: 10 })
    .filter((s) => !/[\\/?#\u0000-\u001f\u007f-\u009f]/.test(s) && s.trim() === s && s !== "." && s !== "..");
  it("parses every link it builds back to the same parts", () => {
    fc.assert(
      fc.property(
        fc.stringMatching(/^[a-zA-Z0-9][a-zA-Z0-9._-]{0,20}$/),
        fc.array(segment, { minLength: 1, maxLength: 4 }),
        fc.dictionary(
          key,
          fc.string({ maxLength: 30 }).filter((v) => !v.includes("\0")),
          { maxKeys: 6 },
        ),
        (id, segments, params) => {
          const href = buildAppLink(id, segments.join("/"), params);
          const parsed = parseAppLink(href);
          expect(parsed).toEqual({ appId: id, action: segments.join("/"), params: { ...params }, href });
        },
      ),
    );
  });
});
