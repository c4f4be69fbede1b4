import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { TipResult } from "../../services/daemon/extensions";
import { TIP_DEFAULT, groupedPoints, parseTipAmount, tipFailure, tipMessage, tipMessageFits } from "./tipRules";

// One opening of the tip dialog. Its client tip id makes a retry of the same tip safe: the wallet
// counts one tip per id, so the id is kept until the wallet says it voided that tip.

export interface TipTarget {
  id: string;
  name: string;
  author: string;
}

export interface TipDialogDeps {
  target: TipTarget;
  client: {
    submitTip(id: string, amount: number, message: string | undefined, clientTipId: string): Promise<TipResult>;
    getPointBalance(): Promise<unknown>;
    invalidatePointBalanceCache(): void;
  };
  newTipId(): string;
  toast(text: string, level: "success" | "error"): void;
  /** The tip went through; the new balance when the wallet said it. */
  onTipped(balance: number | undefined): void;
  close(): void;
}

export interface TipErrorLine {
  text: string;
  recharge: boolean;
}

export interface TipDialogStore {
  amountText: Accessor<string>;
  setAmountText(text: string): void;
  message: Accessor<string>;
  setMessage(text: string): void;
  balance: Accessor<number | undefined>;
  sending: Accessor<boolean>;
  error: Accessor<TipErrorLine | undefined>;
  canConfirm(): boolean;
  loadBalance(): Promise<void>;
  confirm(): Promise<void>;
}

const balanceOf = (answer: unknown) => {
  const value = answer && typeof answer === "object" ? (answer as { balance?: unknown }).balance : undefined;
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
};

export function createTipDialogStore(deps: TipDialogDeps): TipDialogStore {
  const [amountText, setAmountTextSignal] = createSignal(String(TIP_DEFAULT));
  const [message, setMessage] = createSignal("");
  const [balance, setBalance] = createSignal<number | undefined>();
  const [sending, setSending] = createSignal(false);
  const [error, setError] = createSignal<TipErrorLine | undefined>();
  let tipId = deps.newTipId();

  const canConfirm = () => !sending() && parseTipAmount(amountText()).ok && tipMessageFits(message());

  async function loadBalance(): Promise<void> {
    try {
      setBalance(balanceOf(await deps.client.getPointBalance()));
    } catch {
      setBalance(undefined);
    }
  }

  async function confirm(): Promise<void> {
    if (sending()) return;
    const amount = parseTipAmount(amountText());
    if (!amount.ok) {
      setError({ text: t("apps.tip.errorInvalidAmount"), recharge: false });
      return;
    }
    if (!tipMessageFits(message())) return;
    setError(undefined);
    setSending(true);
    try {
      const result = await deps.client.submitTip(deps.target.id, amount.amount, tipMessage(message()), tipId);
      if (result.ok) {
        deps.client.invalidatePointBalanceCache();
        const after = balanceOf(
          result.data && typeof result.data === "object"
            ? { balance: (result.data as { balance_after?: unknown }).balance_after }
            : undefined,
        );
        if (after !== undefined) setBalance(after);
        deps.toast(
          t("apps.tip.success", { amount: groupedPoints(amount.amount), author: deps.target.author }),
          "success",
        );
        deps.onTipped(after);
        deps.close();
        return;
      }
      const failure = tipFailure(result, amount.amount, balance());
      const text = t(failure.key, failure.params);
      if (failure.renewTipId) tipId = deps.newTipId();
      if (failure.inline) setError({ text, recharge: !!failure.recharge });
      else deps.toast(text, "error");
      if (failure.close) deps.close();
    } finally {
      setSending(false);
    }
  }

  return {
    amountText,
    setAmountText: (text) => {
      setAmountTextSignal(text);
      setError(undefined);
    },
    message,
    setMessage,
    balance,
    sending,
    error,
    canConfirm,
    loadBalance,
    confirm,
  };
}
