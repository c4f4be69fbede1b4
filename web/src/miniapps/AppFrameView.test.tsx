import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppFrameView } from "./AppFrameView";
import type { AppRecord } from "./appRecord";
import { pageMiniApps } from "./pageMiniApps";

const app = (id: string): AppRecord => ({
  manifest: { id, name: id, ui: { entry: "index.html" } },
  status: "foreground",
});
const frameOf = (id: string) => pageMiniApps().registry.get(id)!.frame;

let dispose: (() => void) | undefined;
beforeEach(() => {
  vi.useFakeTimers();
  // happy-dom does not load frames and says so on the console for each one.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  dispose?.();
  pageMiniApps().registry.syncFrames([]);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("app view of one slot", () => {
  it("docks the app's frame while active, parks it at its size when another app or nothing shows", async () => {
    const [shown, setShown] = createSignal(app("first"));
    const [active, setActive] = createSignal(true);
    const host = document.createElement("div");
    document.body.appendChild(host);
    dispose = render(() => <AppFrameView app={shown()} active={active()} />, host);
    const slot = host.querySelector<HTMLElement>(".vask-app-frame-slot")!;
    slot.getBoundingClientRect = () => ({ left: 5, top: 6, width: 640, height: 480 }) as DOMRect;
    window.dispatchEvent(new Event("resize"));
    expect([frameOf("first").style.left, frameOf("first").style.width]).toEqual(["5px", "640px"]);
    expect(host.textContent).toContain("加载应用 UI...");

    frameOf("first").dispatchEvent(new Event("load"));
    await vi.advanceTimersByTimeAsync(120);
    expect(host.textContent).not.toContain("加载应用 UI...");

    setShown(app("second"));
    expect([frameOf("first").style.left, frameOf("first").style.width]).toEqual(["-10000px", "640px"]);
    expect(frameOf("second").getAttribute("aria-hidden")).toBe("false");
    expect(host.textContent).toContain("加载应用 UI...");

    setActive(false);
    expect(frameOf("second").style.left).toBe("-10000px");
  });
});
