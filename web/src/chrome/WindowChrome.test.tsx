import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../shared/clock";
import { createSidebarController } from "../shell/sidebarLayout";
import { connectSidebarControl } from "../shell/sidebarState";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { detectWindowPlatform } from "./platform";
import { WindowChrome } from "./WindowChrome";

let dispose: (() => void) | undefined;
let host: HTMLDivElement;

function fakeWindow() {
  const state = { maximized: false, fullscreen: false };
  const ops = {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => void (state.maximized = !state.maximized)),
    close: vi.fn(async () => undefined),
    setFullscreen: vi.fn(async (on: boolean) => void (state.fullscreen = on)),
    isMaximized: vi.fn(async () => state.maximized),
    isFullscreen: vi.fn(async () => state.fullscreen),
  };
  return { state, ops, ...installFakeShell({}, ops) };
}

function mount() {
  host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <WindowChrome />, host);
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const button = (name: string) => host.querySelector<HTMLButtonElement>(`.vask-window-control--${name}`)!;

let disconnect: (() => void) | undefined;

/** The frame's sidebar on a wide window, floating (closed) as it starts without a docking preference. */
function connectFrameSidebar() {
  const sidebar = createRoot(() =>
    createSidebarController({
      storage: { readText: () => null, writeText: () => undefined },
      clock: systemClock,
      dispatch: () => undefined,
      wide: () => true,
    }),
  );
  sidebar.measure(900);
  disconnect = connectSidebarControl({ shown: sidebar.shown, toggle: sidebar.toggleSidebar, open: sidebar.open });
  return sidebar;
}

afterEach(() => {
  disconnect?.();
  disconnect = undefined;
  dispose?.();
  dispose = undefined;
  host?.remove();
  removeFakeShell();
  document.body.className = "";
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("window chrome", () => {
  it.each([
    ["MacIntel", "", "macos"],
    ["Win32", "", "windows"],
    ["Linux x86_64", "", "linux"],
    ["", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit", "linux"],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit", "macos"],
    ["", "", "unknown"],
  ])("platform %j / %j is %s", (platform, agent, expected) => {
    expect(detectWindowPlatform(platform, agent)).toBe(expected);
  });

  it("is absent outside the shell", () => {
    mount();
    expect(host.querySelector(".vask-window-chrome")).toBeNull();
    expect(document.body.classList.contains("vask-frameless-window")).toBe(false);
  });

  it("minimizes, toggles maximize (its label following) and closes; presses never reach the drag area", async () => {
    const { ops, state } = fakeWindow();
    mount();
    await flush();
    const drag = host.querySelector(".vask-window-chrome-drag")!;
    expect(drag.hasAttribute("data-vask-drag-region")).toBe(true);
    expect(host.querySelector(".vask-window-chrome-controls")?.getAttribute("aria-label")).toBe("窗口控制");
    expect(button("expand").getAttribute("aria-label")).toBe("最大化");

    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    const reached = vi.fn();
    host.addEventListener("mousedown", reached);
    button("expand").dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(reached).not.toHaveBeenCalled();

    button("minimize").click();
    button("expand").click();
    await flush();
    expect(ops.minimize).toHaveBeenCalledTimes(1);
    expect(ops.toggleMaximize).toHaveBeenCalledTimes(1);
    expect(state.maximized).toBe(true);
    expect(button("expand").getAttribute("aria-label")).toBe("还原");
    expect(document.body.classList.contains("vask-window-expanded")).toBe(true);
    button("close").click();
    await flush();
    expect(ops.close).toHaveBeenCalledTimes(1);
  });

  it("marks the body while shown and cleans it when gone", async () => {
    const { fire } = fakeWindow();
    mount();
    await flush();
    const body = document.body.classList;
    expect(["vask-frameless-window", "vask-window-platform-custom"].every((c) => body.contains(c))).toBe(true);
    expect([...body].some((c) => /^vask-window-platform-(linux|windows|macos|unknown)$/.test(c))).toBe(true);
    fire("vask-window:focus-changed", false);
    expect(body.contains("vask-window-inactive")).toBe(true);
    fire("vask-window:focus-changed", true);
    expect(body.contains("vask-window-active")).toBe(true);
    dispose!();
    dispose = undefined;
    expect([...body].filter((c) => c.startsWith("vask-window") || c === "vask-frameless-window")).toEqual([]);
  });

  it("re-reads the window state at once, next frame and 80, 240 and 600 ms after a resize", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const { ops, fire } = fakeWindow();
    mount();
    await vi.advanceTimersByTimeAsync(1000);
    ops.isMaximized.mockClear();
    fire("vask-window:resized", { width: 800, height: 600 });
    expect(ops.isMaximized).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(ops.isMaximized).toHaveBeenCalledTimes(3); // + frame + 80 ms
    window.dispatchEvent(new Event("resize")); // restarts the schedule
    await vi.advanceTimersByTimeAsync(1000);
    expect(ops.isMaximized).toHaveBeenCalledTimes(3 + 5);
  });

  it("the menu button toggles the frame's sidebar and names what is shown, or reopens it while the preview fills the window", async () => {
    fakeWindow();
    mount();
    const toggle = host.querySelector<HTMLButtonElement>(".vask-window-chrome-agent-toggle button")!;
    const state = () => [toggle.getAttribute("aria-label"), toggle.getAttribute("aria-expanded")];
    expect(toggle.getAttribute("aria-controls")).toBe("vask-agent-sidebar");
    // Without a frame there is nothing to show.
    toggle.click();
    expect(state()).toEqual(["打开导航", "false"]);

    const sidebar = connectFrameSidebar();
    toggle.click();
    expect(sidebar.floatingOpen()).toBe(true);
    expect(state()).toEqual(["关闭导航", "true"]);
    toggle.click();
    expect(sidebar.floatingOpen()).toBe(false);
    expect(state()).toEqual(["打开导航", "false"]);

    toggle.click();
    document.body.classList.add("vask-preview-fullscreen");
    await flush();
    expect(state()).toEqual(["打开导航", "false"]);
    sidebar.closeFloating();
    const exit = vi.fn();
    window.addEventListener("vask:exit-preview-fullscreen", exit, { once: true });
    toggle.click();
    expect(exit).toHaveBeenCalledTimes(1);
    expect(sidebar.floatingOpen()).toBe(true);
  });

  it("leaves the sidebar toggle out for the legacy shell", async () => {
    window.history.replaceState(null, "", "/agent?shell=legacy");
    fakeWindow();
    mount();
    expect(host.querySelector(".vask-window-chrome-agent-toggle")).toBeNull();
    expect(host.querySelector(".vask-window-chrome-controls")).not.toBeNull();
  });
});
