import { For, Show, createSignal, onCleanup } from "solid-js";
import { Portal } from "solid-js/web";
import { useComposer } from "../composer/composerStore";
import { t } from "../i18n";
import { useHome } from "./homeStore";
import { bankLabel, memoryIconTip } from "./memoryBinding";

/** The workspace's memory binding, opened from the composer's "+" menu while the agent area is shown. */
export function MemoryBindingDialog() {
  const home = useHome();
  const binding = home.memoryBinding;
  const composer = useComposer();
  const [open, setOpen] = createSignal(false);
  onCleanup(
    composer.connect({
      openMemoryBinding: () => {
        setOpen(true);
        void binding.load();
      },
      memoryBindingTip: () => memoryIconTip(home.dependencies.memory(), binding.tooltip()),
    }),
  );
  const choose = async (bank: string | null) => {
    await binding.bind(bank);
    setOpen(false);
  };
  return (
    <Show when={open()}>
      <Portal mount={document.body}>
        <div
          class="vask-dialog-overlay"
          onMouseDown={(event) => {
            if (event.target === event.currentTarget) setOpen(false);
          }}
        >
          <div class="vask-dialog vask-memory-binding" role="dialog" aria-modal="true" title={binding.tooltip()}>
            <h2 class="vask-dialog-title">{t("workspace.binding.selectBank")}</h2>
            <p class="vask-memory-binding-current">{binding.label()}</p>
            <ul class="vask-memory-binding-banks">
              <For each={binding.banks()} fallback={<li>{t("workspace.binding.noSharedBanks")}</li>}>
                {(bank) => (
                  <li>
                    <button
                      type="button"
                      data-bank={bank.id}
                      aria-pressed={binding.bound() === bank.id}
                      onClick={() => void choose(bank.id)}
                    >
                      <span>{bankLabel(bank)}</span>
                      <Show when={bank.owner}>
                        <span class="vask-memory-binding-owner">
                          {t("settings.memory.hs.banks.sharedFrom", { name: bank.owner })}
                        </span>
                      </Show>
                    </button>
                  </li>
                )}
              </For>
            </ul>
            <div class="vask-dialog-actions">
              <Show when={binding.bound()}>
                <button type="button" class="vask-dialog-button" onClick={() => void choose(null)}>
                  {t("workspace.binding.unbind")}
                </button>
              </Show>
              <button type="button" class="vask-dialog-button" onClick={() => setOpen(false)}>
                {t("common.cancel")}
              </button>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
