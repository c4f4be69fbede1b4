import { describe, expect, it, vi } from "vitest";
import type { AccessAnswer } from "../../services/daemon/appAccess";
import { createAccessSummaryStore } from "./accessSummaryStore";

function deferredReads() {
  const pending: Array<{ id: string; timeoutMs?: number; answer(a: AccessAnswer | Error): void }> = [];
  const readAppAccess = vi.fn(
    (id: string, options: { timeoutMs?: number }) =>
      new Promise<AccessAnswer>((resolve, reject) =>
        pending.push({
          id,
          timeoutMs: options.timeoutMs,
          answer: (a) => (a instanceof Error ? reject(a) : resolve(a)),
        }),
      ),
  );
  return { pending, readAppAccess };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("access summary cache", () => {
  it("reads each app once while a read is in flight, with the short time-out, and keeps the result", async () => {
    const reads = deferredReads();
    const store = createAccessSummaryStore(reads);
    expect(store.summary("a")).toBeUndefined();
    expect(store.summary("a")).toBeUndefined();
    expect(store.summary("b")).toBeUndefined();
    expect(reads.pending.map((p) => [p.id, p.timeoutMs])).toEqual([
      ["a", 15000],
      ["b", 15000],
    ]);
    reads.pending[0].answer({ status: 200, ok: true, data: { visibility: "private", grants: [{ user_id: "u" }] } });
    await settle();
    expect(store.summary("a")).toEqual({ state: "ready", grants: [{ user_id: "u" }] });
    expect(reads.readAppAccess).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a failed status", { status: 500, ok: true, data: { grants: [] } }],
    ["ok not true", { status: 200, data: { grants: [] } }],
    ["grants not a list", { status: 200, ok: true, data: { grants: "none" } }],
    ["a network failure", new Error("refused")],
  ])("caches %s as an error", async (_name, answer) => {
    const reads = deferredReads();
    const store = createAccessSummaryStore(reads);
    store.summary("a");
    reads.pending[0].answer(answer as AccessAnswer | Error);
    await settle();
    expect(store.summary("a")).toEqual({ state: "error" });
  });

  it("drops the entry on refresh and reads again", async () => {
    const reads = deferredReads();
    const store = createAccessSummaryStore(reads);
    store.summary("a");
    reads.pending[0].answer({ status: 200, ok: true, data: { grants: [] } });
    await settle();
    const refreshed = store.refresh("a");
    expect(store.summary("a")).toBeUndefined();
    expect(reads.pending).toHaveLength(2);
    reads.pending[1].answer({ status: 200, ok: true, data: { grants: [{ user_id: "v" }] } });
    await refreshed;
    expect(store.summary("a")).toEqual({ state: "ready", grants: [{ user_id: "v" }] });
  });
});
