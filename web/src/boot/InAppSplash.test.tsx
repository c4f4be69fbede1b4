import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { InAppSplash } from "./InAppSplash";
import { STARTUP_SPLASH_SEEN_KEY } from "./startupVideo";

let dispose: (() => void) | undefined;
const host = () => document.body.querySelector<HTMLDivElement>("#splash-host")!;

function mount(onDone: () => void) {
  const el = document.createElement("div");
  el.id = "splash-host";
  document.body.append(el);
  dispose = render(() => <InAppSplash onDone={onDone} />, el);
}

beforeEach(() => {
  localStorage.clear();
  delete window.__VASK_STARTUP_VIDEO_SKIPPED__;
  delete window.__VASK_STARTUP_VIDEO_PROMISE__;
  delete window.__VASK_STARTUP_VIDEO_SRC__;
});
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  window.history.replaceState(null, "", "/");
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("in-app splash", () => {
  it.each([
    ["an error in the query", () => window.history.replaceState(null, "", "/agent?error=denied")],
    ["a skipped preload splash", () => (window.__VASK_STARTUP_VIDEO_SKIPPED__ = true)],
    ["a seen mark", () => localStorage.setItem(STARTUP_SPLASH_SEEN_KEY, "1")],
  ])("is done at once with %s", (_name, arrange) => {
    arrange();
    const onDone = vi.fn();
    mount(onDone);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(host().querySelector(".vask-startup-splash")).toBeNull();
  });

  // The preload splash writes its seen mark when it starts to exit; an interface that mounts after
  // that (a slow start) must still wait for it and take it away.
  it.each([
    ["", false],
    [", also when it has already marked itself seen", true],
  ])(
    "takes over a running preload splash: waits for it (a rejection counts), marks it seen and removes it%s",
    async (_name, seen) => {
      if (seen) localStorage.setItem(STARTUP_SPLASH_SEEN_KEY, "1");
      const layer = document.createElement("div");
      layer.id = "vask-preload-splash";
      document.body.append(layer);
      let fail!: (e: unknown) => void;
      window.__VASK_STARTUP_VIDEO_PROMISE__ = new Promise<void>((_, reject) => (fail = reject));
      const onDone = vi.fn();
      mount(onDone);
      expect(host().querySelector(".vask-startup-splash")).toBeNull();
      await Promise.resolve();
      expect(onDone).not.toHaveBeenCalled();
      fail(new Error("clip broke"));
      await vi.waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
      expect(document.getElementById("vask-preload-splash")).toBeNull();
      expect(localStorage.getItem(STARTUP_SPLASH_SEEN_KEY)).toBe("1");
    },
  );

  it("without a preload splash plays its own clip, and ends by the limit when it never loads", async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise(() => {})),
    );
    window.__VASK_STARTUP_VIDEO_SRC__ = "/startup/startup-6.mp4";
    const onDone = vi.fn();
    mount(onDone);
    const splash = host().querySelector(".vask-startup-splash")!;
    expect(splash.querySelector(".vask-preload-spinner")).not.toBeNull();
    expect(fetch).toHaveBeenCalledWith("/startup/startup-6.mp4");
    await vi.advanceTimersByTimeAsync(9_999);
    expect(splash.classList.contains("is-exiting")).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(splash.classList.contains("is-exiting")).toBe(true);
    expect(localStorage.getItem(STARTUP_SPLASH_SEEN_KEY)).toBe("1");
    await vi.advanceTimersByTimeAsync(649);
    expect(onDone).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("a clip that cannot be fetched ends the splash at once", async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 404 })),
    );
    const onDone = vi.fn();
    mount(onDone);
    await vi.advanceTimersByTimeAsync(0);
    expect(host().querySelector(".vask-startup-splash")?.classList.contains("is-exiting")).toBe(true);
    await vi.advanceTimersByTimeAsync(650);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("vask:last-startup-video")).toMatch(/^\/startup\/startup-[1-7]\.mp4$/);
  });
});
