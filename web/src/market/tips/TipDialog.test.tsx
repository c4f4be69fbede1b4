import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TipResult } from "../../services/daemon/extensions";
import { TipDialog } from "./TipDialog";
import { createTipDialogStore } from "./tipDialogStore";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount(answer: TipResult, balance: unknown) {
  const target = { id: "notes", name: "Notes", author: "Ann" };
  const onClose = vi.fn();
  const submitTip = vi.fn(async () => answer);
  dispose = render(
    () => {
      const store = createTipDialogStore({
        target,
        client: { submitTip, getPointBalance: async () => balance, invalidatePointBalanceCache: () => {} },
        newTipId: () => "tip-1",
        toast: () => {},
        onTipped: () => {},
        close: onClose,
      });
      return <TipDialog target={target} store={store} onClose={onClose} />;
    },
    document.body.appendChild(document.createElement("div")),
  );
  const q = <T extends Element>(selector: string) => document.querySelector<T>(selector)!;
  return { q, onClose, submitTip };
}

describe("TipDialog", () => {
  it("sends the chosen preset and shows a shortage with a way to top up that closes first", async () => {
    const { q, onClose, submitTip } = mount({ ok: false, status: 402 }, { balance: 30 });
    await vi.waitFor(() => expect(q(".vask-tip-balance-value").textContent).toBe("30"));
    expect(q(".vask-tip-target").textContent).toBe("打赏给 Ann · Notes");
    const presets = [...document.querySelectorAll<HTMLButtonElement>(".vask-tip-preset")];
    expect(presets.map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true", "false", "false"]);
    presets[3].click();
    q<HTMLButtonElement>(".vask-tip-confirm").click();
    await vi.waitFor(() => expect(q('[role="alert"]').textContent).toContain("余额不足，还差 470 积分"));
    expect(submitTip).toHaveBeenCalledWith("notes", 500, undefined, "tip-1");

    const recharged = new Promise<void>((resolve) =>
      window.addEventListener("vask:open-recharge", () => resolve(), { once: true }),
    );
    q<HTMLButtonElement>('[role="alert"] .vask-tip-recharge').click();
    expect(onClose).toHaveBeenCalled();
    await recharged;
  });

  it("shows an unknown balance as a dash and disables confirming an invalid amount", async () => {
    const { q } = mount({ ok: true, status: 200, data: {} }, { nope: 1 });
    const input = q<HTMLInputElement>(".vask-tip-custom");
    input.value = "1e3";
    input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    expect(q<HTMLButtonElement>(".vask-tip-confirm").disabled).toBe(true);
    expect(q(".vask-tip-balance-value").textContent).toBe("—");
  });
});
