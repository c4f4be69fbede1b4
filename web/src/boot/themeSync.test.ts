import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ExtensionEvent } from "../services/daemon/extensionEvents";
import { THEME_PREFERENCE_KEY, setThemePreference } from "./theme";
import { startThemeSync } from "./themeSync";

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  vi.useRealTimers();
});
beforeEach(() => {
  localStorage.setItem(THEME_PREFERENCE_KEY, "dark");
  vi.useFakeTimers();
});

function start(post: (p: string) => Promise<unknown>) {
  let daemon: ((e: ExtensionEvent) => void) | undefined;
  stop = startThemeSync({ post, subscribe: (l) => ((daemon = l), () => (daemon = undefined)) });
  return (event: ExtensionEvent) => daemon?.(event);
}

describe("theme synchronisation with the daemon", () => {
  it("sends the stored preference at start and every change made here", async () => {
    const post = vi.fn(async () => undefined);
    start(post);
    setThemePreference("light");
    await vi.runAllTimersAsync();
    expect(post.mock.calls).toEqual([["dark"], ["light"]]);
  });

  it("applies the daemon's change without echoing it, ignores its own echo and unknown values become system", async () => {
    const post = vi.fn(async () => undefined);
    const fromDaemon = start(post);
    await vi.runAllTimersAsync();
    post.mockClear();

    fromDaemon({ type: "theme.changed", theme: "eye-care", source: "tray" });
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("eye-care");
    expect(document.documentElement.dataset.vaskThemePreference).toBe("eye-care");
    await vi.runAllTimersAsync();
    expect(post).not.toHaveBeenCalled();

    fromDaemon({ type: "theme.changed", theme: "light", source: "shell" });
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("eye-care");

    fromDaemon({ type: "theme.changed", theme: "neon", source: "cli" });
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("system");
  });

  it("a daemon change while our own POST is pending is not applied; a failed POST is only logged", async () => {
    let release!: () => void;
    const post = vi.fn(
      () => new Promise<void>((_, reject) => (release = () => reject(new TypeError("Failed to fetch")))),
    );
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const fromDaemon = start(post);
    fromDaemon({ type: "theme.changed", theme: "light", source: "tray" });
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("dark");
    release();
    await vi.runAllTimersAsync();
    expect(debug).toHaveBeenCalledWith("[theme-sync] POST /theme failed (daemon 未运行？):", expect.any(TypeError));
    fromDaemon({ type: "theme.changed", theme: "light", source: "tray" });
    expect(localStorage.getItem(THEME_PREFERENCE_KEY)).toBe("light");
  });
});
