import { describe, expect, it } from "vitest";
import type { TextStorage } from "../native/storage";
import { REGISTRY_KEY, createPopoutRegistry, newPopoutLabel, parseRegistry } from "./popoutRegistry";

function memoryStorage(initial?: unknown): TextStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(REGISTRY_KEY, JSON.stringify(initial));
  return { data, readText: (k) => data.get(k), writeText: (k, v) => void data.set(k, v) };
}

describe("reading the registry", () => {
  it.each([
    ["not JSON", "{", []],
    ["another version", JSON.stringify({ version: 3, windows: [{ label: "popout:a", tabIds: ["t"] }] }), []],
    ["a bare object", JSON.stringify({ label: "popout:a" }), []],
    [
      "version 2 with bad parts",
      JSON.stringify({
        version: 2,
        windows: [
          { label: "main", tabIds: ["plugin:a"] },
          { label: "popout:a", tabIds: [1, "plugin:b"], activeTabId: 7, x: 10, y: "20", width: 500 },
          { label: "popout:b", tabIds: [2] },
          { label: "popout:c", tabIds: "plugin:c" },
        ],
      }),
      [{ label: "popout:a", tabIds: ["plugin:b"], activeTabId: "plugin:b", x: 10, width: 500 }],
    ],
    [
      "the first format",
      JSON.stringify([
        { tabId: "plugin:a", label: "popout:a", x: 1, y: 2, width: 600, height: 400 },
        { tabId: "plugin:b", label: "main" },
        { tabId: 3, label: "popout:c" },
      ]),
      [{ label: "popout:a", tabIds: ["plugin:a"], activeTabId: "plugin:a", x: 1, y: 2, width: 600, height: 400 }],
    ],
  ])("%s", (_name, text, expected) => {
    expect(parseRegistry(text)).toEqual(expected);
  });
});

describe("the registry's operations", () => {
  it("writes the first format back as version 2 on the next change", () => {
    const storage = memoryStorage([{ tabId: "plugin:a", label: "popout:a", x: 5 }]);
    const registry = createPopoutRegistry({ storage });
    registry.setActive("popout:a", "plugin:a");
    expect(JSON.parse(storage.data.get(REGISTRY_KEY)!)).toEqual({
      version: 2,
      windows: [{ label: "popout:a", tabIds: ["plugin:a"], activeTabId: "plugin:a", x: 5 }],
    });
  });

  it("keeps a tab recorded in two windows only in the first, dropping a window emptied by that", () => {
    const storage = memoryStorage({
      version: 2,
      windows: [
        { label: "popout:a", tabIds: ["plugin:x"] },
        { label: "popout:b", tabIds: ["plugin:x"] },
        { label: "popout:c", tabIds: ["plugin:x", "plugin:y"], activeTabId: "plugin:x" },
      ],
    });
    const registry = createPopoutRegistry({ storage });
    registry.mergeGeometry("popout:a", { x: 1 });
    expect(registry.list()).toEqual([
      { label: "popout:a", tabIds: ["plugin:x"], activeTabId: "plugin:x", x: 1 },
      { label: "popout:c", tabIds: ["plugin:y"], activeTabId: "plugin:y" },
    ]);
  });

  it("puts a tab into a window: it leaves the others, the index is clamped, it becomes active", () => {
    const registry = createPopoutRegistry({ storage: memoryStorage() });
    registry.putTab("popout:a", "plugin:1", null, { x: 3, y: 4, width: 720, height: 640 });
    registry.putTab("popout:a", "plugin:2", 99);
    registry.putTab("popout:a", "plugin:3", -5);
    registry.putTab("popout:b", "plugin:1", 0);
    expect(registry.list()).toEqual([
      {
        label: "popout:a",
        tabIds: ["plugin:3", "plugin:2"],
        activeTabId: "plugin:3",
        x: 3,
        y: 4,
        width: 720,
        height: 640,
      },
      { label: "popout:b", tabIds: ["plugin:1"], activeTabId: "plugin:1" },
    ]);
    expect(registry.holding("plugin:1")?.label).toBe("popout:b");
  });

  it.each([
    ["the tab now at its place", "b", "b", "c"],
    ["the new last tab", "c", "c", "b"],
    ["an untouched active tab", "a", "b", "a"],
  ])("removing a tab keeps as active %s", (_name, active, removed, expected) => {
    const registry = createPopoutRegistry({ storage: memoryStorage() });
    for (const tab of ["a", "b", "c"]) registry.putTab("popout:a", tab, null);
    registry.setActive("popout:a", active);
    expect(registry.removeTab(removed)).toEqual([]);
    expect(registry.byLabel("popout:a")?.activeTabId).toBe(expected);
  });

  it("answers the windows a removal emptied, and drops them", () => {
    const registry = createPopoutRegistry({ storage: memoryStorage() });
    registry.putTab("popout:a", "plugin:x", null);
    registry.putTab("popout:b", "plugin:y", null);
    expect(registry.removeTab("plugin:x")).toEqual(["popout:a"]);
    expect(registry.list().map((r) => r.label)).toEqual(["popout:b"]);
  });

  it("sets the active tab only in a window that holds it", () => {
    const registry = createPopoutRegistry({ storage: memoryStorage() });
    registry.putTab("popout:a", "plugin:x", null);
    registry.putTab("popout:a", "plugin:y", null);
    registry.setActive("popout:a", "plugin:z");
    expect(registry.byLabel("popout:a")?.activeTabId).toBe("plugin:y");
  });

  it("makes labels from the time in base 36 and one random digit", () => {
    expect(newPopoutLabel(36 * 36, () => 0.999)).toBe("popout:w100z");
  });
});
