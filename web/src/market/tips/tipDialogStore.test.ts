import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { TipResult } from "../../services/daemon/extensions";
import { createTipDialogStore } from "./tipDialogStore";

function setup(answers: TipResult[], balance: unknown = { balance: 30 }) {
  let ids = 0;
  const client = {
    submitTip: vi.fn(async (..._args: unknown[]) => answers.shift()!),
    getPointBalance: vi.fn(async () => (balance instanceof Error ? Promise.reject(balance) : balance)),
    invalidatePointBalanceCache: vi.fn(),
  };
  const deps = {
    target: { id: "notes", name: "Notes", author: "Ann" },
    client,
    newTipId: () => `tip-${++ids}`,
    toast: vi.fn(),
    onTipped: vi.fn(),
    close: vi.fn(),
  };
  const store = createRoot(() => createTipDialogStore(deps));
  const tipIds = () => client.submitTip.mock.calls.map((call) => call[3]);
  return { store, deps, client, tipIds };
}

describe("tip dialog", () => {
  it("refuses an invalid amount locally and sends nothing", async () => {
    const { store, client } = setup([]);
    for (const text of ["0", "10001", "12a"]) {
      store.setAmountText(text);
      expect(store.canConfirm()).toBe(false);
      await store.confirm();
      expect(store.error()?.text).toBe("请输入 1 ~ 10,000 的整数金额");
    }
    expect(client.submitTip).not.toHaveBeenCalled();
  });

  it("shows the shortage against the known balance with a way to top up", async () => {
    const { store } = setup([{ ok: false, status: 402 }]);
    await store.loadBalance();
    await store.confirm();
    expect(store.error()).toEqual({ text: "余额不足，还差 20 积分", recharge: true });
  });

  it("keeps the tip id across a rate limit, renews it after a void", async () => {
    const { store, tipIds, deps } = setup([
      { ok: false, status: 429 },
      { ok: false, status: 409 },
      { ok: false, status: 502 },
    ]);
    await store.confirm();
    await store.confirm();
    await store.confirm();
    expect(tipIds()).toEqual(["tip-1", "tip-1", "tip-2"]);
    expect(deps.toast.mock.calls.map((c) => c[0])).toEqual([
      "操作太频繁，请稍后再试",
      "该打赏单已撤销，请重试",
      "钱包服务暂不可用，请稍后再试",
    ]);
    expect(deps.close).not.toHaveBeenCalled();
  });

  it("on success sends the trimmed message, shows the new balance, and closes", async () => {
    const { store, client, deps } = setup(
      [{ ok: true, status: 200, data: { balance_after: 1234 } }],
      new Error("down"),
    );
    await store.loadBalance();
    expect(store.balance()).toBeUndefined();
    store.setAmountText(" 1500 ");
    store.setMessage("  thanks!  ");
    await store.confirm();
    expect(client.submitTip).toHaveBeenCalledWith("notes", 1500, "thanks!", "tip-1");
    expect(client.invalidatePointBalanceCache).toHaveBeenCalled();
    expect(store.balance()).toBe(1234);
    expect(deps.toast).toHaveBeenCalledWith("已打赏 1,500 积分给 Ann", "success");
    expect(deps.onTipped).toHaveBeenCalledWith(1234);
    expect(deps.close).toHaveBeenCalled();
  });

  it("closes for a tip that cannot be", async () => {
    const { store, deps } = setup([{ ok: false, status: 400, error: "self_tip" }]);
    await store.confirm();
    expect(deps.toast).toHaveBeenCalledWith("不能打赏自己的应用", "error");
    expect(deps.close).toHaveBeenCalled();
  });
});
