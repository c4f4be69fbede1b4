import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { MyTipsPage, MyTipsSummary } from "../../services/daemon/extensions";
import { createEarningsStore, distribution } from "./earningsStore";

const tip = (id: string, extra: Record<string, unknown> = {}) => ({
  tip_id: id,
  app_name: "Notes",
  amount: 5,
  ...extra,
});
const ok = (items: unknown[], nextCursor: string | null = null): MyTipsPage => ({ kind: "ok", items, nextCursor });
const summary: MyTipsSummary = { kind: "ok", summary: { total_points: 0, total_count: 0, apps: [] } };

function setup(pages: MyTipsPage[], sum: MyTipsSummary = summary) {
  const fetchMyTips = vi.fn(async () => pages.shift() ?? { kind: "error" as const });
  const failed = vi.fn();
  const store = createRoot(() =>
    createEarningsStore({ client: { fetchMyTips, fetchMyTipsSummary: async () => sum }, onLoadMoreFailed: failed }),
  );
  return { store, fetchMyTips, failed };
}

describe("tip earnings", () => {
  it.each([
    ["either needing a sign-in", [{ kind: "needLogin" }] as MyTipsPage[], summary, "needLogin"],
    ["the summary needing a sign-in", [ok([])], { kind: "needLogin" } as MyTipsSummary, "needLogin"],
    ["both failing", [{ kind: "error" }] as MyTipsPage[], { kind: "error" } as MyTipsSummary, "error"],
    ["only one failing", [{ kind: "error" }] as MyTipsPage[], summary, "ready"],
  ])("loads to a state: %s", async (_, pages, sum, state) => {
    const { store } = setup(pages, sum);
    await store.load();
    expect(store.state()).toBe(state);
  });

  it("appends only tips not yet shown, with the cursor; a failed page is a toast and keeps the list", async () => {
    const { store, fetchMyTips, failed } = setup([
      ok([tip("a"), tip("b")], "c1"),
      ok([tip("b"), tip("c", { status: "reversed", message_hidden: true })], "c2"),
      { kind: "error" },
    ]);
    await store.load();
    await store.loadMore();
    expect(fetchMyTips).toHaveBeenLastCalledWith("c1", 20);
    expect(store.tips().map((t) => [t.tipId, t.reversed, t.hidden])).toEqual([
      ["a", false, false],
      ["b", false, false],
      ["c", true, true],
    ]);
    await store.loadMore();
    expect(failed).toHaveBeenCalledOnce();
    expect([store.tips().length, store.hasMore()]).toEqual([3, true]);
  });

  it("orders the apps by points then name, each with its rounded share", () => {
    const apps = [
      { plugin_id: "b", app_name: "Beta", total_points: 10 },
      { plugin_id: "c", app_name: "Gamma", total_points: 20 },
      { plugin_id: "a", app_name: "Alpha", total_points: 10 },
    ];
    expect(distribution(apps, 40).map((a) => [a.name, a.percent])).toEqual([
      ["Gamma", 50],
      ["Alpha", 25],
      ["Beta", 25],
    ]);
    expect(distribution(apps, 0).map((a) => a.percent)).toEqual([0, 0, 0]);
  });
});
