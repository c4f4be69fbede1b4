import { describe, expect, test } from "vitest";
import { type ShortcutKeyEvent, bindingLabel, matchShortcut, shortcut, shortcutLabel } from "./shortcuts";

const key = (k: string, mods: Partial<ShortcutKeyEvent> = {}): ShortcutKeyEvent => ({
  key: k,
  keyCode: 0,
  shiftKey: false,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  repeat: false,
  isComposing: false,
  ...mods,
});

describe("shortcut matching", () => {
  test.each([
    ["Ctrl+N", key("n", { ctrlKey: true }), "other", "session.new"],
    ["Ctrl+N with caps lock", key("N", { ctrlKey: true }), "other", "session.new"],
    ["Cmd+N on macOS", key("n", { metaKey: true }), "macos", "session.new"],
    ["Ctrl+N on macOS", key("n", { ctrlKey: true }), "macos", undefined],
    ["Cmd+N elsewhere", key("n", { metaKey: true }), "other", undefined],
    ["Ctrl+Cmd+N", key("n", { ctrlKey: true, metaKey: true }), "other", undefined],
    ["N alone", key("n"), "other", undefined],
    ["Ctrl+Shift+B", key("B", { ctrlKey: true, shiftKey: true }), "other", "layout.toggleRightPane"],
    ["Ctrl+Shift+Alt+B", key("b", { ctrlKey: true, shiftKey: true, altKey: true }), "other", "layout.toggleFloating"],
    ["Ctrl+B", key("b", { ctrlKey: true }), "other", "layout.toggleSidebar"],
    ["Alt+← (no mod binding wants no Ctrl)", key("ArrowLeft", { altKey: true }), "other", "nav.back"],
    ["Ctrl+Alt+←", key("ArrowLeft", { altKey: true, ctrlKey: true }), "other", undefined],
    ["Cmd+[ on macOS", key("[", { metaKey: true }), "macos", "nav.back"],
    ["a repeat", key("n", { ctrlKey: true, repeat: true }), "other", undefined],
    ["while composing", key("n", { ctrlKey: true, isComposing: true }), "other", undefined],
    ["key code 229", key("n", { ctrlKey: true, keyCode: 229 }), "other", undefined],
  ] as const)("%s", (_, event, platform, id) => {
    expect(matchShortcut(event, platform)?.id).toBe(id);
  });
});

describe("shortcut labels", () => {
  test.each([
    ["session.new", "other", "Ctrl+N"],
    ["session.new", "macos", "⌘N"],
    ["layout.toggleFloating", "other", "Ctrl+Shift+Alt+B"],
    ["layout.toggleFloating", "macos", "⌥⇧⌘B"],
    ["layout.settings", "other", "Ctrl+,"],
    ["nav.back", "other", "Alt+←"],
    ["nav.forward", "other", "Alt+→"],
    ["nav.forward", "macos", "⌘]"],
  ] as const)("%s on %s", (id, platform, label) => {
    expect(shortcutLabel(id, platform)).toBe(label);
    expect(bindingLabel(shortcut(id)!.bindings[platform], platform)).toBe(label);
  });
});
