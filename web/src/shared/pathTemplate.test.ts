import { describe, expect, it } from "vitest";
import { fillPathTemplate } from "./pathTemplate";

// The clients' tests run every operation on a bare origin; these are the bases they do not reach.
describe("fillPathTemplate", () => {
  it.each([
    ["http://h/pre", "/a/{x!}/b", { x: "c d" }, { ok: true, path: "/a/c d/b" }],
    ["http://h/pre", "/a/{x}/b", { x: "c/d" }, { ok: true, path: "/a/c%2Fd/b" }],
    ["http://h/pre", "/a/{x!}/b", { x: "x\\..\\y" }, { ok: false, reason: "invalid", name: "x" }],
    ["http://h/pre", "/{x!}/b", { x: ".." }, { ok: false, reason: "invalid", name: "x" }],
    ["http://h/pre/", "/a/{x!}", { x: "c" }, { ok: true, path: "/a/c" }],
    ["", "/a/{x!}/{y}", { x: "c", y: "d" }, { ok: true, path: "/a/c/d" }],
    ["not a url", "/a/{x!}/{y}", { x: "c", y: "." }, { ok: false, reason: "invalid", name: "y" }],
    ["http://h", "/a/{x!}/{y}", { x: "c" }, { ok: false, reason: "missing", name: "y" }],
  ] as const)("on %j, %s with %j", (base, template, values, expected) => {
    expect(fillPathTemplate(template, values, base)).toEqual(expected);
  });
});
