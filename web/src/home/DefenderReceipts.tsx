import { For, Show, createSignal } from "solid-js";
import { t } from "../i18n";
import type { DefenderReceipt } from "./dependencies";
import type { DefenderOffer } from "./defenderOffer";
import { useHome } from "./homeStore";

// The security-software exclusions this installation added. Taking one back changes the user's
// machine as adding it did, so it asks for the same explicit consent on a fresh offer.

function ReceiptRow(props: { receipt: DefenderReceipt; toast(text: string): void }) {
  const home = useHome();
  const [offer, setOffer] = createSignal<DefenderOffer>();
  const [consent, setConsent] = createSignal(false);
  async function open() {
    setConsent(false);
    const found = await home.defender.offer(props.receipt.itemId);
    if (found) setOffer(found);
    else props.toast(t("settings.deps.defender.unknown"));
  }
  async function revoke(shown: DefenderOffer) {
    props.toast(await home.defender.revoke(props.receipt.itemId, shown, consent(), props.receipt.id));
    setOffer(undefined);
  }
  return (
    <li data-receipt={props.receipt.id}>
      <code>{props.receipt.scope}</code>
      <Show
        when={offer()}
        fallback={
          <button type="button" class="vask-defender-revoke" onClick={() => void open()}>
            {t("settings.deps.defender.revokeTitle")}
          </button>
        }
      >
        {(shown) => (
          <div role="group" aria-label={t("settings.deps.defender.revokeTitle")}>
            <label>
              <input
                type="checkbox"
                checked={consent()}
                onChange={(event) => setConsent(event.currentTarget.checked)}
              />
              {t("settings.deps.defender.consent")}
            </label>
            <button type="button" class="vask-defender-confirm" onClick={() => void revoke(shown())}>
              {t("common.confirm")}
            </button>
          </div>
        )}
      </Show>
    </li>
  );
}

export function DefenderReceipts(props: { toast(text: string): void }) {
  const home = useHome();
  const receipts = () => home.dependencies.receipts();
  return (
    <Show when={receipts().length > 0}>
      <div class="vask-defender-active">
        <strong>{t("settings.deps.defender.active")}</strong>
        <ul>
          <For each={receipts()}>{(receipt) => <ReceiptRow receipt={receipt} toast={props.toast} />}</For>
        </ul>
      </div>
    </Show>
  );
}
