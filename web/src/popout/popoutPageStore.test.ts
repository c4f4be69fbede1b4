import { describe, expect, it, vi } from "vitest";
import type { ShellWindow } from "../native/contract";
import { createFakeClock } from "../test-support/fakeClock";
import { createFakePopoutBus } from "../test-support/fakePopoutBus";
import { POPOUT_EVENTS } from "./popoutEvents";
import { createPopoutPageStore } from "./popoutPageStore";

function setup() {
  const clock = createFakeClock();
  const { bus, named } = createFakePopoutBus();
  const calls: string[] = [];
  const win = {
    label: "popout:me",
    close: vi.fn(async () => void calls.push("close")),
    unminimize: vi.fn(async () => void calls.push("unminimize")),
    setFocus: vi.fn(async () => void calls.push("focus")),
    outerPosition: async () => ({ x: 200, y: 100 }),
    scaleFactor: async () => 2,
  } as unknown as ShellWindow;
  const strip = { getBoundingClientRect: () => ({ left: 0, top: 0, width: 300, height: 36 }) } as Element;
  const listApps = vi.fn(async () => []);
  const page = createPopoutPageStore({ label: "popout:me", clock, bus, win, listApps, strip: () => strip });
  page.start();
  const state = (tabIds: string[], activeTabId: string | null, label = "popout:me") =>
    bus.emit(POPOUT_EVENTS.windowState, { label, tabIds, activeTabId });
  return { clock, bus, named, page, state, calls, listApps };
}

describe("the pop-out page", () => {
  it("asks main every 500 ms and, with no answer within 15 s, stops and stays unconnected", async () => {
    const t = setup();
    await t.clock.advance(14_999);
    expect(t.named(POPOUT_EVENTS.bootQuery)).toHaveLength(30);
    await t.clock.advance(5_000);
    expect(t.named(POPOUT_EVENTS.bootQuery)).toHaveLength(30);
    expect(t.named(POPOUT_EVENTS.bootQuery)[0]).toEqual({ label: "popout:me" });
    expect(t.page.connected()).toBe(false);
    expect(t.clock.pending).toBe(0);
  });

  it("closes its own window when main does not know its label", async () => {
    const t = setup();
    await t.clock.settle();
    t.state(["plugin:a"], "plugin:a", "popout:other");
    expect(t.page.connected()).toBe(false);
    t.state([], null);
    await t.clock.settle();
    expect(t.page.connected()).toBe(true);
    expect(t.calls).toEqual(["close"]);
    await t.clock.advance(1_000);
    expect(t.named(POPOUT_EVENTS.bootQuery)).toHaveLength(1);
  });

  it("keeps its selected tab while present, else main's active one, else the first", async () => {
    const t = setup();
    await t.clock.settle();
    t.state(["plugin:a", "plugin:b"], "plugin:b");
    expect(t.page.selected()).toBe("plugin:b");
    t.page.select("plugin:a");
    expect(t.named(POPOUT_EVENTS.activate)).toEqual([{ label: "popout:me", tabId: "plugin:a" }]);
    t.state(["plugin:a", "plugin:c"], "plugin:c");
    expect(t.page.selected()).toBe("plugin:a");
    t.state(["plugin:c", "plugin:d"], "plugin:d");
    expect(t.page.selected()).toBe("plugin:d");
    t.state(["plugin:e"], "plugin:x");
    expect(t.page.selected()).toBe("plugin:e");
  });

  it("on a focus for its label comes to the front, then selects the tab", async () => {
    const t = setup();
    await t.clock.settle();
    t.state(["plugin:a", "plugin:b"], "plugin:a");
    t.bus.emit(POPOUT_EVENTS.focus, { label: "popout:other", tabId: "plugin:b" });
    t.bus.emit(POPOUT_EVENTS.focus, { label: "popout:me", tabId: "plugin:b" });
    await t.clock.settle();
    expect(t.calls).toEqual(["unminimize", "focus"]);
    expect(t.page.selected()).toBe("plugin:b");
    expect(t.named(POPOUT_EVENTS.activate)).toEqual([{ label: "popout:me", tabId: "plugin:b" }]);
  });

  it("answers strip queries with its strip in logical screen px and lights up as a dock target", async () => {
    const t = setup();
    await t.clock.settle();
    t.bus.emit(POPOUT_EVENTS.stripQuery, { requester: "main" });
    await t.clock.settle();
    expect(t.named(POPOUT_EVENTS.stripRect)).toEqual([
      { requester: "main", label: "popout:me", rect: { x: 100, y: 50, width: 300, height: 36 } },
    ]);
    t.bus.emit(POPOUT_EVENTS.overlap, { source: "main", targetLabel: "popout:me" });
    expect(t.page.dockTarget()).toBe(true);
    t.bus.emit(POPOUT_EVENTS.overlap, { source: "main", targetLabel: null });
    expect(t.page.dockTarget()).toBe(false);
  });

  it("reorders its tabs locally and tells main", async () => {
    const t = setup();
    await t.clock.settle();
    t.state(["plugin:a", "plugin:b", "plugin:c"], "plugin:a");
    t.page.reorder("plugin:a", 9);
    expect(t.page.tabIds()).toEqual(["plugin:b", "plugin:c", "plugin:a"]);
    expect(t.named(POPOUT_EVENTS.reorder)).toEqual([
      { label: "popout:me", tabIds: ["plugin:b", "plugin:c", "plugin:a"] },
    ]);
  });
});
