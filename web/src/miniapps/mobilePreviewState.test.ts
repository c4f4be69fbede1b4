import { describe, expect, it } from "vitest";
import { phoneScale } from "./MobilePreview";
import { createMobilePreviewState } from "./mobilePreviewState";

describe("mobile preview", () => {
  it("keeps one app's preview on, ends it on navExit and records the page until the next load", () => {
    const state = createMobilePreviewState();
    state.toggle("a");
    state.toggle("b");
    expect([state.isActive("a"), state.isActive("b")]).toEqual([false, true]);
    state.onPost("b", { method: "pageChange", params: { pageId: "home", path: "" } });
    state.onPost("b", { method: "pageChange", params: { pageId: "", path: "" } });
    expect(state.page("b")).toEqual({ pageId: "home", path: "" });
    state.onLoad("b");
    expect(state.page("b")).toBeUndefined();
    state.onPost("b", { method: "navExit" });
    expect(state.isActive("b")).toBe(false);
  });

  it.each([
    [1000, 1000, 1],
    [195, 844, 0.5],
    [390, 422, 0.5],
    [0, 500, 1],
    [NaN, 500, 1],
  ])("a %s × %s container scales the phone by %s", (w, h, s) => {
    expect(phoneScale(w, h)).toBe(s);
  });
});
