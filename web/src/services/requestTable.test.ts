import { describe, expect, it } from "vitest";
import { buildRequest, findRow, route } from "./requestTable";

// Both clients' tables run every row through this; these are the rules no single row shows.
describe("request rows", () => {
  it.each([
    ["GET /a/{x}/b?k&j", { method: "GET", path: "/a/{x}/b", query: ["k", "j"] }],
    ["DELETE /a", { method: "DELETE", path: "/a", query: [] }],
  ] as const)("%s", (line, row) => {
    expect(route(line)).toEqual({ ...row, body: undefined });
  });

  it.each(["get /a", "GET a", "GET /a?", "GET /a?k&&j", "GET /a b", "TRACE /a"])("refuses the line %j", (line) => {
    expect(() => route(line as never)).toThrow("not a request row");
  });

  it("finds only the table's own names", () => {
    const table = { get: route("GET /a") };
    expect(findRow(table, "get")).toBe(table.get);
    for (const name of ["toString", "__proto__", "constructor", "hasOwnProperty"])
      expect(findRow(table, name)).toBeUndefined();
  });
});

describe("building a request", () => {
  const base = "http://127.0.0.1:5231";
  const blob = new Blob(["x"]);
  const form = new FormData();

  it.each([
    [
      "the query in the row's order, empty values left out",
      route("GET /s/{id}?a&b&c&d"),
      { params: { id: "x y" }, query: { d: 0, c: "", b: null, a: "1 2" } },
      { method: "GET", path: "/s/x%20y?a=1+2&d=0" },
    ],
    ["no lone question mark", route("GET /s?a"), { query: { a: undefined } }, { method: "GET", path: "/s" }],
    ["JSON as text", route("POST /s", "json"), { body: { a: [1] } }, { method: "POST", path: "/s", body: '{"a":[1]}' }],
    [
      "an empty JSON object is still a body",
      route("POST /s", "json"),
      { body: {} },
      { method: "POST", path: "/s", body: "{}" },
    ],
    ["no body when none is given", route("POST /s", "json"), {}, { method: "POST", path: "/s" }],
    ["bytes as they are", route("POST /s", "raw"), { body: blob }, { method: "POST", path: "/s", body: blob }],
    ["a form as it is", route("POST /s", "form"), { body: form }, { method: "POST", path: "/s", body: form }],
  ] as const)("%s", (_, row, input, request) => {
    expect(buildRequest(row, input, base)).toEqual({ ok: true, request });
  });

  it("names the path parameter that is missing or would not stay one segment", () => {
    expect(buildRequest(route("GET /s/{id}"), {}, base)).toEqual({ ok: false, reason: "missing", name: "id" });
    expect(buildRequest(route("GET /s/{id!}/t"), { params: { id: "a/b" } }, base)).toEqual({
      ok: false,
      reason: "invalid",
      name: "id",
    });
  });

  it("throws for a query key or a body the row does not have: the caller is wrong, not the user", () => {
    expect(() => buildRequest(route("GET /s?a"), { query: { b: 1 } }, base)).toThrow("GET /s has no query key b");
    expect(() => buildRequest(route("POST /s"), { body: {} }, base)).toThrow("POST /s sends no body");
  });
});
