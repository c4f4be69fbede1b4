import { Show, createSignal } from "solid-js";
import { submitTip } from "../../services/daemon/extensions";
import { cloudOperations } from "../../services/cloud/operations";
import { showToast } from "../../ui/toast";
import { TipDialog } from "./TipDialog";
import { type TipTarget, createTipDialogStore } from "./tipDialogStore";

// Where the tip dialog opens from anywhere on the agent screen: the tab menu and the detail page
// ask for it, the host mounted once shows it.

const [request, setRequest] = createSignal<{ target: TipTarget; onTipped?: (balance: number | undefined) => void }>();

export function openTipDialog(target: TipTarget, onTipped?: (balance: number | undefined) => void): void {
  setRequest({ target, onTipped });
}

export function TipDialogHost() {
  const close = () => setRequest(undefined);
  return (
    <Show when={request()} keyed>
      {(open) => {
        const store = createTipDialogStore({
          target: open.target,
          client: {
            submitTip,
            getPointBalance: cloudOperations.getPointBalance,
            invalidatePointBalanceCache: cloudOperations.invalidatePointBalanceCache,
          },
          newTipId: () => crypto.randomUUID(),
          toast: showToast,
          onTipped: (balance) => open.onTipped?.(balance),
          close,
        });
        return <TipDialog target={open.target} store={store} onClose={close} />;
      }}
    </Show>
  );
}
