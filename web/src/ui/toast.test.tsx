import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastHost, showToast, toasts } from "./toast";

let dispose: (() => void) | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dispose?.();
  vi.runAllTimers();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("show at most four, each for 3.2 s from when it was added", () => {
    const host = document.createElement("div");
    dispose = render(() => <ToastHost />, host);
    for (let i = 1; i <= 5; i++) {
      showToast(`t${i}`, i === 5 ? "error" : "info");
      vi.advanceTimersByTime(100);
    }
    expect(toasts().map((t) => t.text)).toEqual(["t2", "t3", "t4", "t5"]);
    expect([...host.querySelectorAll(".vask-toast-text")].map((e) => e.textContent)).toEqual(["t2", "t3", "t4", "t5"]);
    expect(host.querySelector(".vask-toast--error")?.getAttribute("role")).toBe("alert");
    // t2 was added at 100 ms, now is 500 ms: it goes at 3,300 ms.
    vi.advanceTimersByTime(2799);
    expect(toasts()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(toasts().map((t) => t.text)).toEqual(["t3", "t4", "t5"]);
    vi.advanceTimersByTime(300);
    expect(toasts()).toEqual([]);
    expect(host.querySelectorAll(".vask-toast")).toHaveLength(0);
  });

  it("a toast with an action is clickable and runs it; ids count up", () => {
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(() => <ToastHost />, host);
    const action = vi.fn();
    const a = showToast("plain");
    const b = showToast("open", "success", action);
    expect(b).toBe(a + 1);
    const clickable = host.querySelector<HTMLElement>(".vask-toast--clickable")!;
    expect(clickable.querySelector(".vask-toast-icon")).not.toBeNull();
    expect(host.querySelector(".vask-toast--info .vask-toast-icon")).toBeNull();
    clickable.click();
    expect(action).toHaveBeenCalledTimes(1);
  });
});
