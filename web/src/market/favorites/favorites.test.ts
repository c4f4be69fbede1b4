import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { FAVORITE_CATEGORIES, favoriteSearchText, inFavoriteCategory } from "./favoriteCategories";
import { createTileGesture } from "./tileGesture";

describe("favourite categories", () => {
  const categoriesOf = (fields: { name: string; description?: string; tags?: string[] }) => {
    const text = favoriteSearchText({ id: "app.x", ...fields });
    return FAVORITE_CATEGORIES.filter((c) => inFavoriteCategory(text, c));
  };

  it.each([
    [{ name: "Quick NOTES" }, ["全部", "效率"]],
    [{ name: "记账", description: "办公小工具" }, ["全部", "效率", "工具"]],
    [{ name: "Catalog" }, ["全部", "工具"]],
    [{ name: "Sketch", tags: ["ART"] }, ["全部", "创意"]],
    [{ name: "声音", description: "录音" }, ["全部", "创意"]],
    [{ name: "Helper", description: "智能体" }, ["全部", "AI Agent"]],
    // the words match anywhere, so "ai" inside a word counts
    [{ name: "Mail" }, ["全部", "AI Agent"]],
    [{ name: "Zzz" }, ["全部"]],
  ])("%j falls in %j", (fields, categories) => {
    expect(categoriesOf(fields)).toEqual(categories);
  });

  it("reads the id as well, and ignores tags that are not text", () => {
    const text = favoriteSearchText({ id: "vask.todo-task", name: "X", tags: [7 as unknown as string, "b"] });
    expect(text).toBe("x vask.todo-task  b");
    expect(inFavoriteCategory(text, "效率")).toBe(true);
  });
});

describe("tile gestures", () => {
  function setup() {
    const clock = createFakeClock();
    const deps = { clock, openMenu: vi.fn(), closeMenu: vi.fn(), moveFavorite: vi.fn(), openApp: vi.fn() };
    const gesture = createRoot(() => createTileGesture(deps));
    return { clock, deps, gesture };
  }

  it("opens the app on a short press outside sort mode", async () => {
    const { clock, deps, gesture } = setup();
    gesture.down("a", 10, 10);
    await clock.advance(499);
    gesture.up("a");
    gesture.click("a");
    expect(deps.openApp).toHaveBeenCalledWith("a");
    expect(deps.openMenu).not.toHaveBeenCalled();
    expect(gesture.sortMode()).toBe(false);
  });

  it("opens the menu and sort mode on a hold; the click that ends it and a click on another tile then open nothing", async () => {
    const { clock, deps, gesture } = setup();
    gesture.down("a", 10, 10);
    await clock.advance(500);
    expect(deps.openMenu).toHaveBeenCalledWith("a", 10, 10);
    expect([gesture.sortMode(), gesture.selected()]).toEqual([true, "a"]);
    gesture.up("a");
    gesture.click("a");
    gesture.down("b", 50, 10);
    expect(gesture.selected()).toBe("b");
    gesture.up("b");
    gesture.click("b");
    expect(deps.openApp).not.toHaveBeenCalled();
    expect(deps.moveFavorite).not.toHaveBeenCalled();
    expect(deps.openMenu).toHaveBeenCalledTimes(1);
  });

  it("lets a move of more than 8 px cancel the hold, and a move of 8 px not", async () => {
    const { clock, deps, gesture } = setup();
    gesture.down("a", 0, 0);
    gesture.move(8, 0);
    await clock.advance(500);
    expect(deps.openMenu).toHaveBeenCalledTimes(1);
    gesture.up("a");
    gesture.reset();

    gesture.down("a", 0, 0);
    gesture.move(6, 6);
    await clock.advance(1000);
    expect(deps.openMenu).toHaveBeenCalledTimes(1);
    expect(gesture.sortMode()).toBe(false);
    gesture.up("a");
    gesture.click("a");
    expect(deps.openApp).toHaveBeenCalledWith("a");
  });

  it("drags a held tile onto another: closes the menu, moves it before that tile and swallows the click", async () => {
    const { clock, deps, gesture } = setup();
    gesture.down("a", 0, 0);
    await clock.advance(500);
    gesture.move(30, 0);
    gesture.move(60, 0);
    expect(deps.closeMenu).toHaveBeenCalledTimes(1);
    gesture.up("c");
    gesture.click("c");
    expect(deps.moveFavorite).toHaveBeenCalledWith("a", "c");
    expect(deps.openApp).not.toHaveBeenCalled();
  });

  it("in sort mode selects on press and drags the selected tile; a tap without moving moves nothing", () => {
    const { deps, gesture } = setup();
    gesture.setSortMode(true);
    gesture.down("b", 0, 0);
    gesture.up("b");
    gesture.click("b");
    gesture.down("b", 0, 0);
    gesture.move(0, 20);
    gesture.up("a");
    expect(deps.moveFavorite).toHaveBeenCalledExactlyOnceWith("b", "a");
    expect(deps.openApp).not.toHaveBeenCalled();
    gesture.down("a", 0, 0);
    gesture.move(0, 20);
    gesture.up(undefined);
    expect(deps.moveFavorite).toHaveBeenCalledTimes(1);
  });

  it("leaves sort mode and forgets a pending hold on reset", async () => {
    const { clock, deps, gesture } = setup();
    gesture.setSortMode(true);
    gesture.down("a", 0, 0);
    gesture.reset();
    expect([gesture.sortMode(), gesture.selected()]).toEqual([false, undefined]);
    gesture.down("b", 0, 0);
    gesture.reset();
    await clock.advance(1000);
    expect(deps.openMenu).not.toHaveBeenCalled();
  });
});
