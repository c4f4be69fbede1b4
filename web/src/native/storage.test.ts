import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  listKeysWithPrefix,
  readJson,
  readJsonIn,
  readText,
  removeKey,
  writeJson,
  writeJsonIn,
  writeText,
} from "./storage";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("guarded web storage", () => {
  it("reads JSON only when there is a parsable value", () => {
    localStorage.setItem("a", '{"n":1}');
    localStorage.setItem("empty", "");
    localStorage.setItem("broken", "{");
    expect(readJson("a")).toEqual({ n: 1 });
    expect([readJson("empty"), readJson("broken"), readJson("missing")]).toEqual([undefined, undefined, undefined]);
    writeJson("b", [1, 2]);
    expect(localStorage.getItem("b")).toBe("[1,2]");
  });

  it("lists keys with a prefix within the clamped limit", () => {
    for (let i = 0; i < 5; i++) localStorage.setItem(`vask:x:${i}`, "1");
    localStorage.setItem("other", "1");
    expect(listKeysWithPrefix("vask:x:").sort()).toEqual([0, 1, 2, 3, 4].map((i) => `vask:x:${i}`));
    expect(listKeysWithPrefix("vask:x:", 2)).toHaveLength(2);
    expect(listKeysWithPrefix("vask:x:", -3)).toEqual([]);
    expect(listKeysWithPrefix("vask:x:", 5000)).toHaveLength(5);
  });

  it("swallows every storage failure, telling the callback", () => {
    const failure = new DOMException("quota", "QuotaExceededError");
    const fail = () => {
      throw failure;
    };
    const broken = {
      getItem: fail,
      setItem: fail,
      removeItem: fail,
      key: fail,
      clear: fail,
      length: 3,
    } as unknown as Storage;
    const getter = vi.spyOn(window, "localStorage", "get").mockReturnValue(broken);
    const seen: unknown[] = [];
    expect(() => writeText("k", "v", (e) => seen.push(e))).not.toThrow();
    expect(readText("k", (e) => seen.push(e))).toBeUndefined();
    removeKey("k", (e) => seen.push(e));
    expect(seen).toEqual([failure, failure, failure]);
    expect(readJson("k")).toBeUndefined();
    expect(listKeysWithPrefix("")).toEqual([]);
    expect(readJsonIn(broken, "k", { d: 1 })).toEqual({ d: 1 });
    expect(() => writeJsonIn(broken, "k", 1)).not.toThrow();
    expect(readJsonIn(undefined, "k", 7)).toBe(7);

    // Some embedded contexts throw on the getter itself.
    getter.mockImplementation(fail);
    expect(readText("k")).toBeUndefined();
    expect(() => writeJson("k", 1)).not.toThrow();
  });
});
