import { For, Show, onMount } from "solid-js";
import { t } from "../../i18n";
import { DialogFrame } from "../../ui/dialogs";
import type { TipDialogStore, TipTarget } from "./tipDialogStore";
import { TIP_MESSAGE_MAX, TIP_PRESETS } from "./tipRules";

export interface TipDialogProps {
  target: TipTarget;
  store: TipDialogStore;
  onClose(): void;
}

/** Tipping an app's author with points. */
export function TipDialog(props: TipDialogProps) {
  const s = props.store;
  onMount(() => void s.loadBalance());

  const recharge = () => {
    props.onClose();
    setTimeout(() => window.dispatchEvent(new CustomEvent("vask:open-recharge")), 0);
  };

  return (
    <DialogFrame title={t("apps.tip.action")} onClose={props.onClose} overlayClass="vask-tip-overlay">
      <div class="vask-tip">
        <p class="vask-tip-target">{t("apps.tip.target", { author: props.target.author, app: props.target.name })}</p>
        <div class="vask-tip-amount" role="group" aria-label={t("apps.tip.amountLabel")}>
          <span>{t("apps.tip.amountLabel")}</span>
          <For each={TIP_PRESETS}>
            {(preset) => (
              <button
                type="button"
                class="vask-tip-preset"
                aria-pressed={s.amountText().trim() === String(preset)}
                onClick={() => s.setAmountText(String(preset))}
              >
                {preset}
              </button>
            )}
          </For>
          <input
            class="vask-tip-custom"
            type="text"
            inputmode="numeric"
            aria-label={t("apps.tip.amountCustom")}
            value={s.amountText()}
            onInput={(e) => s.setAmountText(e.currentTarget.value)}
          />
          <small>{t("apps.tip.amountRange")}</small>
        </div>
        <label class="vask-tip-message">
          {t("apps.tip.messageLabel")}
          <textarea
            maxLength={TIP_MESSAGE_MAX}
            placeholder={t("apps.tip.messagePlaceholder")}
            value={s.message()}
            onInput={(e) => s.setMessage(e.currentTarget.value)}
          />
          <small class="vask-tip-counter">
            {s.message().length}/{TIP_MESSAGE_MAX}
          </small>
        </label>
        <p class="vask-tip-balance">
          {t("apps.tip.balanceLabel")}
          <span class="vask-tip-balance-value">{s.balance()?.toLocaleString("en-US") ?? "—"}</span>{" "}
          {t("apps.tip.pointsUnit")}{" "}
          <button type="button" class="vask-tip-recharge" onClick={recharge}>
            {t("apps.tip.recharge")}
          </button>
        </p>
        <Show when={s.error()}>
          {(error) => (
            <p class="vask-tip-error" role="alert">
              {error().text}
              <Show when={error().recharge}>
                {" "}
                <button type="button" class="vask-tip-recharge" onClick={recharge}>
                  {t("apps.tip.recharge")}
                </button>
              </Show>
            </p>
          )}
        </Show>
        <div class="vask-dialog-actions">
          <button type="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" class="vask-tip-confirm" disabled={!s.canConfirm()} onClick={() => void s.confirm()}>
            {s.sending() ? t("apps.tip.confirming") : t("apps.tip.confirm")}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
