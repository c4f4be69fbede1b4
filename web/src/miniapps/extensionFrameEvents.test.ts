import { describe, expect, it, vi } from "vitest";
import { subscribeExtensionFrameEvents } from "./extensionFrameEvents";

describe("extension events on frames", () => {
  it.each([
    [{ type: "ext.code.changed", pluginId: "a" }, "reloadApp", ["a"]],
    [{ type: "ext.debug.enabled", pluginId: "a" }, "reloadApp", ["a"]],
    [{ type: "ext.data.changed", pluginId: "a", command: "sync" }, "notifyDataChanged", ["a", "sync"]],
    [{ type: "ext.uninstalled", pluginId: "a" }, "destroyApp", ["a"]],
    [{ type: "ext.uninstalled" }, undefined, []],
    [{ type: "ext.installed", pluginId: "a" }, undefined, []],
  ] as const)("%j", (event, op, args) => {
    const frames = { reloadApp: vi.fn(), destroyApp: vi.fn(), notifyDataChanged: vi.fn() };
    let deliver: (e: unknown) => void = () => {};
    const stop = subscribeExtensionFrameEvents(
      { subscribe: (l) => ((deliver = l as typeof deliver), () => {}) },
      () => frames,
    );
    vi.spyOn(console, "info").mockImplementation(() => {});
    deliver(event);
    for (const [name, fn] of Object.entries(frames))
      if (name === op) expect(fn).toHaveBeenCalledWith(...args);
      else expect(fn).not.toHaveBeenCalled();
    stop();
  });

  it("reloads an app's frames on the tab refresh window event until unsubscribed", () => {
    const frames = { reloadApp: vi.fn(), destroyApp: vi.fn(), notifyDataChanged: vi.fn() };
    const stop = subscribeExtensionFrameEvents({ subscribe: () => () => {} }, () => frames);
    window.dispatchEvent(new CustomEvent("vask.ext.tab.refresh", { detail: { pluginId: "a" } }));
    stop();
    window.dispatchEvent(new CustomEvent("vask.ext.tab.refresh", { detail: { pluginId: "a" } }));
    expect(frames.reloadApp).toHaveBeenCalledTimes(1);
  });
});
