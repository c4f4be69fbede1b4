import { describe, expect, it } from "vitest";
import { dataUrlBytes, nextBoardName } from "./boards";

describe("board names", () => {
  it.each([
    { names: [], next: "画板 1" },
    { names: ["画板 1", "画板 4"], next: "画板 5" },
    { names: ["画板 2", "画板 x", "画板", "我的画板 9", "画板 10a"], next: "画板 3" },
  ])("after $names comes $next", ({ names, next }) => {
    expect(nextBoardName("画板", names)).toBe(next);
  });
});

it("counts a data URL's bytes from its base64 text", () => {
  expect(dataUrlBytes("data:image/png;base64,AAAA")).toBe(3);
  expect(dataUrlBytes("data:image/png;base64,AAAAAA")).toBe(4);
});
