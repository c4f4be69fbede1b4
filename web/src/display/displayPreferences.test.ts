import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { webStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { SETTINGS_LOCAL_CACHE_KEY, createSettingsStore } from "../settings/settingsStore";
import { useStandin } from "../test-support/standin";
import { type TextSize, createDisplayPreferences, readTextSize, stepTextSize } from "./displayPreferences";

const engine = useStandin("engine");

/** A wheel event as the browser makes it (happy-dom leaves the modifier keys out of the init). */
function wheelEvent(init: WheelEventInit): WheelEvent {
  const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
  if (init.altKey) Object.defineProperty(event, "altKey", { value: true });
  return event;
}

describe("text sizes", () => {
  it.each<[TextSize, 1 | -1, TextSize]>([
    ["m", 1, "l"],
    ["xxl", 1, "xxxl"],
    ["xxxl", 1, "xxxl"],
    ["s", -1, "s"],
    ["l", -1, "m"],
  ])("%s stepped by %i is %s", (size, direction, next) => {
    expect(stepTextSize(size, direction)).toBe(next);
  });

  it.each([
    ["xl", "xl"],
    ["huge", "m"],
    [undefined, "m"],
    [3, "m"],
  ])("the setting %s reads as %s", (value, size) => {
    expect(readTextSize(value)).toBe(size);
  });
});

describe("display preferences", () => {
  let cleanup: (() => void) | undefined;
  const sizeClasses = () => [...document.documentElement.classList].filter((c) => c.startsWith("tond-fontsize-"));
  const engineDisplay = async () => ((await agentApi.getSettings()) as { display: Record<string, unknown> }).display;

  function open() {
    const settings = createSettingsStore({ client: agentApi, storage: webStorage });
    const display = createRoot(() => createDisplayPreferences({ settings }));
    return { settings, display };
  }

  beforeEach(async () => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
    localStorage.clear();
    document.documentElement.className = "tond-fontsize-bogus";
    await agentApi.putSettings({ display: { fontSize: "xxl", reduceMotion: false } });
  });
  afterEach(() => cleanup?.());

  it("apply the cached settings at once and the engine's once they load, one size class at a time", async () => {
    localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, JSON.stringify({ display: { fontSize: "s", reduceMotion: true } }));
    const { display } = open();
    cleanup = display.initDisplayPreferences();
    expect(sizeClasses()).toEqual(["tond-fontsize-s"]);
    expect(document.documentElement.classList.contains("tond-reduce-motion")).toBe(true);
    await vi.waitFor(() => expect(sizeClasses()).toEqual(["tond-fontsize-xxl"]));
    expect(document.documentElement.classList.contains("tond-reduce-motion")).toBe(false);
    expect(display.textSizeChanges()).toBe(0);
  });

  it("step the text size with Alt and the wheel before any scroller sees it, up to the largest, and save it", async () => {
    const { display } = open();
    const listen = vi.spyOn(window, "addEventListener");
    cleanup = display.initDisplayPreferences();
    display.initDisplayPreferences();
    const wheelListeners = listen.mock.calls.filter(([type]) => type === "wheel");
    expect(wheelListeners).toHaveLength(1);
    expect(wheelListeners[0][2]).toEqual({ capture: true, passive: false });
    listen.mockRestore();

    const scroller = document.createElement("div");
    scroller.addEventListener("wheel", (event) => event.stopPropagation());
    document.body.append(scroller);
    const wheel = (init: WheelEventInit) => {
      const event = wheelEvent(init);
      scroller.dispatchEvent(event);
      return event.defaultPrevented;
    };
    await vi.waitFor(() => expect(display.textSize()).toBe("xxl"));

    expect(wheel({ deltaY: -120 })).toBe(false);
    expect(wheel({ altKey: true, deltaX: 40 })).toBe(false);
    expect(display.textSize()).toBe("xxl");
    expect(wheel({ altKey: true, deltaY: -120 })).toBe(true);
    expect(wheel({ altKey: true, deltaY: -120 })).toBe(true);
    expect(display.textSize()).toBe("xxxl");
    expect(sizeClasses()).toEqual(["tond-fontsize-xxxl"]);
    expect(display.textSizeChanges()).toBe(2);
    await vi.waitFor(async () => expect((await engineDisplay()).fontSize).toBe("xxxl"));

    expect(wheel({ altKey: true, deltaY: 3 })).toBe(true);
    expect(sizeClasses()).toEqual(["tond-fontsize-xxl"]);
    scroller.remove();
  });

  it("save reduced motion and stop stepping once cleaned up", async () => {
    const { settings, display } = open();
    cleanup = display.initDisplayPreferences();
    await display.setReduceMotion(true);
    // the settings read before the choice, answered now, do not undo it
    await vi.waitFor(() => expect(settings.loaded()).toBe(true));
    expect(document.documentElement.classList.contains("tond-reduce-motion")).toBe(true);
    expect((await engineDisplay()).reduceMotion).toBe(true);
    cleanup();
    cleanup = undefined;
    const event = wheelEvent({ altKey: true, deltaY: -1 });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});
