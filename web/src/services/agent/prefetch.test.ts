import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubFetch } from "../../test-support/stubFetch";

vi.mock("../../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const { prefetchLastPage, consumePrefetchedLastPage, resetPrefetchForTests } = await import("./prefetch");

beforeEach(() => {
  vi.useFakeTimers();
  resetPrefetchForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const page = (busy = false) => json({ messages: [{ role: "user", parts: [] }], busy });
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("last-page prefetch", () => {
  it("asks once for the last 30 and hands the answer over once", async () => {
    const { sent } = stubFetch(() => page());
    prefetchLastPage("s1");
    prefetchLastPage("s1");
    await settle();
    expect(sent.map((r) => r.url)).toEqual(["http://127.0.0.1:5231/agent/sessions/s1/messages?limit=30&view=1"]);
    await vi.advanceTimersByTimeAsync(4_999);
    await expect(consumePrefetchedLastPage("s1")).resolves.toMatchObject({ busy: false });
    expect(consumePrefetchedLastPage("s1")).toBeUndefined();
  });

  it("is forgotten when older than 5 s, when the turn was busy, or when it failed", async () => {
    const { sent } = stubFetch((r) =>
      r.url.includes("/busy/") ? page(true) : r.url.includes("/bad/") ? json({}, 500) : page(),
    );
    prefetchLastPage("old");
    prefetchLastPage("busy");
    prefetchLastPage("bad");
    await settle();
    expect(consumePrefetchedLastPage("busy")).toBeUndefined();
    expect(consumePrefetchedLastPage("bad")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(6_000);
    expect(consumePrefetchedLastPage("old")).toBeUndefined();
    prefetchLastPage("old");
    await settle();
    expect(sent).toHaveLength(4);
  });

  it("keeps at most five sessions, dropping the oldest", async () => {
    stubFetch(() => page());
    for (const id of ["a", "b", "c", "d", "e", "f"]) prefetchLastPage(id);
    await settle();
    expect(consumePrefetchedLastPage("a")).toBeUndefined();
    expect(consumePrefetchedLastPage("b")).toBeDefined();
    expect(consumePrefetchedLastPage("f")).toBeDefined();
  });

  it("a caller's abort reaches the pending prefetch; an already aborted one cancels it at once", async () => {
    const { sent } = stubFetch(
      (r) =>
        new Promise((_resolve, reject) =>
          r.signal?.addEventListener("abort", () => reject(new DOMException("x", "AbortError"))),
        ),
    );
    prefetchLastPage("s1");
    prefetchLastPage("s2");
    await settle();
    const caller = new AbortController();
    const pending = consumePrefetchedLastPage("s1", caller.signal);
    expect(pending).toBeDefined();
    const failed = expect(pending).rejects.toMatchObject({ name: "AbortError" });
    caller.abort();
    await failed;
    expect(sent[0].signal?.aborted).toBe(true);

    const gone = new AbortController();
    gone.abort();
    expect(consumePrefetchedLastPage("s2", gone.signal)).toBeUndefined();
    expect(sent[1].signal?.aborted).toBe(true);
  });
});
