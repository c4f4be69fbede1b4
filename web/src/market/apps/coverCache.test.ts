import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createCoverCache } from "./coverCache";

describe("cover cache", () => {
  it("reads an app once, counts a failure as no cover, and aborts running reads when disposed", async () => {
    const signals: AbortSignal[] = [];
    const read = vi.fn((id: string, signal: AbortSignal) => {
      signals.push(signal);
      if (id === "bad") return Promise.reject(new Error("offline"));
      if (id === "slow") return new Promise<unknown[]>(() => {});
      return Promise.resolve([{ id: "s1", url: "u1" }, "u2", { url: 3 }]);
    });
    const cache = createRoot(() => createCoverCache(read));
    expect([cache.cover("good"), cache.loading("good"), cache.cover("bad")]).toEqual([undefined, true, undefined]);
    await vi.waitFor(() => expect(cache.loading("bad")).toBe(false));
    expect(cache.shots("good")).toEqual([{ id: "s1", url: "u1" }, { url: "u2" }]);
    expect([cache.cover("good"), cache.cover("bad")]).toEqual(["u1", undefined]);
    expect(read).toHaveBeenCalledTimes(2);
    cache.cover("slow");
    cache.dispose();
    expect(signals.at(-1)!.aborted).toBe(true);
  });
});
