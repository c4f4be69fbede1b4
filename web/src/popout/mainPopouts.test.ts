import { describe, expect, it, vi } from "vitest";
import type { TextStorage } from "../native/storage";
import { createFakePopoutBus } from "../test-support/fakePopoutBus";
import { createMainPopouts } from "./mainPopouts";
import { POPOUT_EVENTS } from "./popoutEvents";
import { createPopoutRegistry } from "./popoutRegistry";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(options: { live?: string[]; popoutTab?: () => Promise<unknown>; paneOpen?: boolean } = {}) {
  const data = new Map<string, string>();
  const storage: TextStorage = { readText: (k) => data.get(k), writeText: (k, v) => void data.set(k, v) };
  const registry = createPopoutRegistry({ storage });
  const { bus, named } = createFakePopoutBus();
  const calls: string[] = [];
  const commands = {
    popoutTab: vi.fn(options.popoutTab ?? (async () => null)),
    move: vi.fn(),
    grab: vi.fn(),
    dock: vi.fn((label: string) => void calls.push(`dock ${label}`)),
    list: vi.fn(async () => options.live ?? []),
  };
  const status: Record<string, string> = { a: "background", b: "foreground", c: "stopped" };
  const apps = {
    status: (id: string) => status[id],
    backgroundEnabled: (id: string) => id === "a",
    foreground: vi.fn(async (id: string) => void calls.push(`foreground ${id}`)),
    background: vi.fn(async (id: string) => void calls.push(`background ${id}`)),
    stop: vi.fn(async (id: string) => void calls.push(`stop ${id}`)),
    reload: vi.fn(async () => void calls.push("reload")),
  };
  const layout = {
    rightPaneOpen: () => options.paneOpen ?? true,
    removeRightTab: vi.fn((id: string) => void calls.push(`leave right ${id}`)),
    showApp: vi.fn((id: string) => void calls.push(`show ${id}`)),
  };
  const setDockTarget = vi.fn();
  const toast = vi.fn();
  let n = 0;
  const main = createMainPopouts({
    registry,
    bus,
    commands,
    newLabel: () => `popout:n${++n}`,
    layout,
    stripRect: async () => ({ x: 1000, y: 80, width: 400, height: 40 }),
    screenOrigin: async () => ({ x: 100, y: 50 }),
    paneBox: () => ({ left: 600, top: 0, width: 300, height: 900 }),
    apps,
    setDockTarget,
    toast,
  });
  const stop = main.listen();
  return { main, registry, bus, named, commands, apps, layout, setDockTarget, toast, calls, stop, data };
}

const rect = { x: 10, y: 20, width: 720, height: 640 };

describe("the main window's pop-out handling", () => {
  it("tears a tab off main's strip: registry first, then its state, then the app in front", async () => {
    const t = setup();
    await settle();
    t.bus.emit(POPOUT_EVENTS.tearOff, { tabId: "plugin:a", fromLabel: "main", newLabel: "popout:x", rect });
    // Synchronously: a boot query right after must find the record.
    expect(t.registry.byLabel("popout:x")).toEqual({
      label: "popout:x",
      tabIds: ["plugin:a"],
      activeTabId: "plugin:a",
      ...rect,
    });
    expect(t.named(POPOUT_EVENTS.windowState)).toEqual([
      { label: "popout:x", tabIds: ["plugin:a"], activeTabId: "plugin:a" },
    ]);
    await settle();
    expect(t.calls).toEqual(["leave right plugin:a", "foreground a", "reload"]);
    expect(t.setDockTarget).toHaveBeenLastCalledWith(false);
  });

  it("tears a tab off a pop-out, docking the window it emptied and answering the one it left", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:a", null);
    t.registry.putTab("popout:y", "plugin:b", null);
    t.registry.putTab("popout:y", "plugin:c", null);
    t.bus.emit(POPOUT_EVENTS.tearOff, { tabId: "plugin:b", fromLabel: "popout:y", newLabel: "popout:z", rect });
    t.bus.emit(POPOUT_EVENTS.tearOff, { tabId: "plugin:a", fromLabel: "popout:x", newLabel: "popout:z", rect });
    await settle();
    expect(t.registry.list().map((r) => [r.label, r.tabIds])).toEqual([
      ["popout:y", ["plugin:c"]],
      ["popout:z", ["plugin:b", "plugin:a"]],
    ]);
    expect(t.named(POPOUT_EVENTS.windowState)).toContainEqual({ label: "popout:x", tabIds: [], activeTabId: null });
    expect(t.commands.dock.mock.calls).toEqual([["popout:x"]]);
    expect(t.layout.removeRightTab).not.toHaveBeenCalled();
    expect(t.apps.foreground).toHaveBeenCalledTimes(1); // b is already in front
  });

  it("docks a tab back onto main: the emptied window closes and the tab shows in the right pane", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:c", null);
    t.bus.emit(POPOUT_EVENTS.overlap, { source: "popout:x", targetLabel: "main" });
    expect(t.setDockTarget).toHaveBeenLastCalledWith(true);
    t.bus.emit(POPOUT_EVENTS.moveTab, { tabId: "plugin:c", fromLabel: "popout:x", toLabel: "main", index: null });
    await settle();
    expect(t.setDockTarget).toHaveBeenLastCalledWith(false);
    expect(t.registry.list()).toEqual([]);
    expect(t.calls).toEqual(["dock popout:x", "foreground c", "reload", "show c"]);
  });

  it("moves a tab from main into a pop-out at the index given", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:a", null);
    t.registry.putTab("popout:x", "plugin:c", null);
    t.bus.emit(POPOUT_EVENTS.moveTab, { tabId: "plugin:b", fromLabel: "main", toLabel: "popout:x", index: 1 });
    await settle();
    expect(t.registry.byLabel("popout:x")?.tabIds).toEqual(["plugin:a", "plugin:b", "plugin:c"]);
    expect(t.named(POPOUT_EVENTS.windowState).at(-1)).toEqual({
      label: "popout:x",
      tabIds: ["plugin:a", "plugin:b", "plugin:c"],
      activeTabId: "plugin:b",
    });
    expect(t.calls).toEqual(["leave right plugin:b", "reload"]);
  });

  it("closes a tab: the app is released by its manifest, the window answered or docked", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:a", null);
    t.registry.putTab("popout:x", "plugin:c", null);
    t.bus.emit(POPOUT_EVENTS.closeTab, { label: "popout:x", tabId: "plugin:a" });
    await settle();
    expect(t.named(POPOUT_EVENTS.windowState)).toEqual([
      { label: "popout:x", tabIds: ["plugin:c"], activeTabId: "plugin:c" },
    ]);
    t.bus.emit(POPOUT_EVENTS.closeTab, { label: "popout:x", tabId: "plugin:c" });
    await settle();
    expect(t.calls).toEqual(["background a", "reload", "dock popout:x", "stop c", "reload"]);
  });

  it("closes a window from the window manager, releasing every app of it one after another", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:a", null);
    t.registry.putTab("popout:x", "plugin:c", null);
    t.bus.emit(POPOUT_EVENTS.closeWindow, { label: "popout:x" });
    await settle();
    expect(t.registry.list()).toEqual([]);
    expect(t.calls).toEqual(["dock popout:x", "background a", "stop c", "reload"]);

    t.calls.length = 0;
    t.bus.emit(POPOUT_EVENTS.closeWindow, { label: "popout:unknown" });
    await settle();
    expect(t.calls).toEqual(["dock popout:unknown"]);
  });

  it("answers boot queries, activations, geometry and reorders from the registry", async () => {
    const t = setup();
    await settle();
    t.registry.putTab("popout:x", "plugin:a", null);
    t.registry.putTab("popout:x", "plugin:b", null);
    t.bus.emit(POPOUT_EVENTS.bootQuery, { label: "popout:gone" });
    expect(t.named(POPOUT_EVENTS.windowState)).toEqual([{ label: "popout:gone", tabIds: [], activeTabId: null }]);
    t.bus.emit(POPOUT_EVENTS.activate, { label: "popout:x", tabId: "plugin:a" });
    t.bus.emit(POPOUT_EVENTS.geometry, { label: "popout:x", rect: { x: 5, y: 6, width: 700, height: 500 } });
    t.bus.emit(POPOUT_EVENTS.reorder, { label: "popout:x", tabIds: ["plugin:b", "plugin:z"] });
    t.bus.emit(POPOUT_EVENTS.reorder, { label: "popout:x", tabIds: ["plugin:b", "plugin:a"] });
    await settle();
    expect(t.registry.byLabel("popout:x")).toEqual({
      label: "popout:x",
      tabIds: ["plugin:b", "plugin:a"],
      activeTabId: "plugin:a",
      x: 5,
      y: 6,
      width: 700,
      height: 500,
    });
    expect(t.named(POPOUT_EVENTS.windowState)).toHaveLength(3);
    expect(t.calls).toEqual(["foreground a", "reload"]);
  });

  it.each([
    [true, { x: 1000, y: 80, width: 400, height: 40 }],
    [false, null],
  ])("answers a strip query with its strip only while the right pane is open (%s)", async (paneOpen, expected) => {
    const t = setup({ paneOpen });
    await settle();
    t.bus.emit(POPOUT_EVENTS.stripQuery, { requester: "popout:x" });
    await settle();
    expect(t.named(POPOUT_EVENTS.stripRect)).toEqual([{ requester: "popout:x", label: "main", rect: expected }]);
  });

  it("sends a focus to a live pop-out holding the app, and takes the tab from a stale one", async () => {
    const live = setup({ live: ["popout:x"] });
    live.registry.putTab("popout:x", "plugin:a", null);
    expect(await live.main.focusInPopout("a")).toBe(true);
    expect(live.named(POPOUT_EVENTS.focus)).toEqual([{ label: "popout:x", tabId: "plugin:a" }]);

    const stale = setup({ live: [] });
    stale.registry.putTab("popout:x", "plugin:a", null);
    expect(await stale.main.focusInPopout("a")).toBe(false);
    expect(stale.registry.list()).toEqual([]);
    expect(stale.commands.dock).toHaveBeenCalledWith("popout:x");
    expect(await stale.main.focusInPopout("b")).toBe(false);
  });

  it("pops an app out beside the pane, with a toast when the window cannot be made", async () => {
    const t = setup();
    await t.main.popOut("a");
    const rectBeside = { x: 740, y: 90, width: 480, height: 900 };
    expect(t.commands.popoutTab).toHaveBeenCalledWith({
      label: "popout:n1",
      route: "?popout-window=popout%3An1",
      ...rectBeside,
    });
    expect(t.registry.byLabel("popout:n1")?.tabIds).toEqual(["plugin:a"]);

    const failing = setup({ popoutTab: () => Promise.reject("no") });
    await failing.main.popOut("a");
    expect(failing.toast).toHaveBeenCalledWith("弹出窗口失败（仅桌面端支持）", "error");
    expect(failing.registry.list()).toEqual([]);
    expect(failing.layout.removeRightTab).not.toHaveBeenCalled();
  });

  it("opens every recorded window that is not live again where it was", async () => {
    const t = setup({ live: ["popout:live"] });
    t.registry.putTab("popout:live", "plugin:a", null);
    t.registry.putTab("popout:placed", "plugin:b", null, { x: 300, y: 400, width: 800, height: 600 });
    t.registry.putTab("popout:bare", "plugin:c", null);
    await t.main.restore();
    expect((t.commands.popoutTab.mock.calls as unknown[][]).map((call) => call[0])).toEqual([
      { label: "popout:placed", route: "?popout-window=popout%3Aplaced", x: 300, y: 400, width: 800, height: 600 },
      { label: "popout:bare", route: "?popout-window=popout%3Abare", x: 220, y: 170, width: 720, height: 640 },
    ]);
  });
});
