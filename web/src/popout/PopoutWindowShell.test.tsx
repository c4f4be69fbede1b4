import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PaletteProvider, createPaletteStore } from "../display/paletteStore";
import type { ShellWindow } from "../native/contract";
import { ExtensionEventsProvider, type ExtensionEventHub } from "../services/daemon/extensionEvents";
import { SETTINGS_LOCAL_CACHE_KEY } from "../settings/settingsStore";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { json, stubFetch } from "../test-support/stubFetch";
import PopoutWindowShell from "./PopoutWindowShell";

// The page as a pop-out window shows it, on the fake shell's bus and the platform's (faked) timers.

function mount(windowOps: Partial<ShellWindow> = {}) {
  // The daemon lists no apps.
  stubFetch(() => json([]));
  const close = vi.fn(async () => undefined);
  const shell = installFakeShell({}, { label: "popout:me", close, ...windowOps });
  // The stored settings name the high-contrast palette.
  const paletteRoot = document.createElement("div");
  const palettes = createPaletteStore({
    settings: {
      displayTheme: () => "high-contrast",
      loadSettings: async () => ({}),
      putSetting: async () => ({}),
    },
    client: { listThemes: async () => [] },
    toast: () => undefined,
    root: paletteRoot,
    win: window,
    resolvedBase: () => "dark",
  });
  const [counter] = createSignal(0);
  const hub = { subscribe: () => () => undefined, latestEvent: () => () => null, changeCounter: () => counter };
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(
    () => (
      <PaletteProvider value={palettes}>
        <ExtensionEventsProvider value={hub as unknown as ExtensionEventHub}>
          <PopoutWindowShell label="popout:me" />
        </ExtensionEventsProvider>
      </PaletteProvider>
    ),
    host,
  );
  const bootQueries = () =>
    vi.mocked(shell.shell.emit).mock.calls.filter(([event]) => event === "vask-popout:boot-query").length;
  return { host, close, shell, bootQueries, dispose, paletteRoot };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeFakeShell();
  document.body.innerHTML = "";
});

describe("the pop-out page", () => {
  it("keeps showing 连接主窗… and stops asking when main never answers", async () => {
    vi.useFakeTimers();
    const page = mount();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(page.bootQueries()).toBe(30);
    expect(page.host.querySelector(".vask-popout-stage")?.textContent).toBe("连接主窗…");
    page.dispose();
  });

  it("closes its window when main answers that it knows no such label", async () => {
    const page = mount();
    await Promise.resolve();
    page.shell.fire("vask-popout:window-state", { label: "popout:me", tabIds: [], activeTabId: null });
    expect(page.close).toHaveBeenCalledTimes(1);
    page.dispose();
  });

  it("takes the stored palette at mount and follows the one another window picks", async () => {
    const page = mount();
    await expect.poll(() => page.paletteRoot.dataset.tondAgentTheme).toMatch(/^high-contrast/);
    window.dispatchEvent(
      new StorageEvent("storage", {
        key: SETTINGS_LOCAL_CACHE_KEY,
        newValue: JSON.stringify({ display: { theme: "light" } }),
      }),
    );
    expect(page.paletteRoot.dataset.tondAgentTheme).not.toMatch(/^high-contrast/);
    page.dispose();
  });

  it("follows the pointer when dragged by its strip, from where it put itself", async () => {
    // The window lies at physical (600, 300) at scale 2; the page's screen points trail its moves.
    const setPosition = vi.fn(async () => undefined);
    const page = mount({
      outerPosition: async () => ({ x: 600, y: 300 }),
      outerSize: async () => ({ width: 1440, height: 1280 }),
      scaleFactor: async () => 2,
      setPosition,
    });
    const strip = page.host.querySelector<HTMLElement>(".vask-popout-strip")!;
    const stale = { screenX: 1, screenY: 1 };
    let windowAt = { x: 300, y: 150 };
    strip.dispatchEvent(
      new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: 200, clientY: 10, ...stale }),
    );
    const moveTo = async (sx: number, sy: number) => {
      const calls = setPosition.mock.calls.length;
      // The first move may come before the page has read where its window lies: it is sent again.
      await expect
        .poll(() => {
          window.dispatchEvent(
            new PointerEvent("pointermove", { clientX: sx - windowAt.x, clientY: sy - windowAt.y, ...stale }),
          );
          return setPosition.mock.calls.length;
        })
        .toBe(calls + 1);
      const [x, y] = setPosition.mock.calls.at(-1) as unknown as [number, number];
      windowAt = { x, y };
    };
    await moveTo(520, 170);
    await moveTo(540, 200);
    await moveTo(540, 200);
    expect(setPosition.mock.calls).toEqual([
      [320, 160],
      [340, 190],
      [340, 190],
    ]);
    window.dispatchEvent(new PointerEvent("pointerup", { clientX: 240, clientY: 50 }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 400, clientY: 400, ...stale }));
    expect(setPosition).toHaveBeenCalledTimes(3);
    page.dispose();
  });
});
