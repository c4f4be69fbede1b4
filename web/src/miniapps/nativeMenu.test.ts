import { describe, expect, it, vi } from "vitest";
import { toNativeMenu, validateMenu } from "./nativeMenu";

const leaf = (key: string) => ({ text: key, key });
const items = (n: number, prefix = "k") => Array.from({ length: n }, (_, i) => leaf(`${prefix}${i}`));
const nest = (depth: number): unknown[] =>
  depth === 0 ? [leaf(`d${depth}`)] : [{ text: `level${depth}`, items: nest(depth - 1) }];

describe("app menu limits", () => {
  it.each([
    ["three levels", nest(2), undefined],
    ["four levels", nest(3), "invalid_menu"],
    ["210 items in a level", items(210), undefined],
    ["211 items in a level", items(211), "invalid_menu"],
    [
      "450 items in all",
      [...items(100, "a"), { text: "s1", items: items(200, "b") }, { text: "s2", items: items(148, "c") }],
      undefined,
    ],
    [
      "451 items in all",
      [...items(100, "a"), { text: "s1", items: items(200, "b") }, { text: "s2", items: items(149, "c") }],
      "invalid_menu",
    ],
    ["not a list", { text: "x" }, "invalid_menu"],
    ["a non-object item", [leaf("a"), 3], "invalid_menu"],
    ["a blank title", [{ text: "  ", key: "a" }], "invalid_menu_title"],
    ["a title of 161 characters", [{ text: "x".repeat(161), key: "a" }], "invalid_menu_title"],
    ["a repeated key, across levels", [leaf("a"), { text: "s", items: [leaf("a")] }], "invalid_menu_action"],
    ["a key with a space", [{ text: "x", key: "a b" }], "invalid_menu_action"],
    ["no key", [{ text: "x" }], "invalid_menu_action"],
  ])("%s", (_, menu, error) => {
    if (error) expect(() => validateMenu(menu)).toThrow(error);
    else expect(() => validateMenu(menu)).not.toThrow();
  });

  it("numbers native items through the whole menu, doubles ampersands and records the chosen key", () => {
    const choose = vi.fn();
    const native = toNativeMenu(
      validateMenu([
        { text: "Save & close", key: "save", checked: true },
        { separator: true },
        { text: "More", enabled: false, items: [leaf("deep")] },
      ]),
      "main",
      choose,
    );
    expect(native).toMatchObject([
      { id: "vask-app-menu-main-0", text: "Save && close", enabled: true, checked: true },
      { separator: true },
      {
        id: "vask-app-menu-main-1",
        text: "More",
        enabled: false,
        items: [{ id: "vask-app-menu-main-2", text: "deep" }],
      },
    ]);
    (native[2] as { items: Array<{ action: () => void }> }).items[0].action();
    expect(choose).toHaveBeenCalledWith("deep");
  });
});
