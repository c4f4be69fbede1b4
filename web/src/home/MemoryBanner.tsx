import { For, Show, createSignal, onMount } from "solid-js";
import { useComposer } from "../composer/composerStore";
import { t } from "../i18n";
import { type DependencyItem, MEMORY_EMBEDDING, MEMORY_RUNTIME, freeMiB } from "./dependencies";
import type { DefenderOffer } from "./defenderOffer";
import { DefenderReceipts } from "./DefenderReceipts";
import { useHome } from "./homeStore";

type Tone = "error" | "success";

/** A failed memory dependency's repair actions, disk and download sources. */
export function FailureDetails(props: { item: DependencyItem; toast(text: string, tone: Tone): void }) {
  const home = useHome();
  const disk = () => props.item.disk;
  const [repairing, setRepairing] = createSignal(false);
  const [opened, setOpened] = createSignal(false);
  const [offer, setOffer] = createSignal<DefenderOffer>();
  const [consent, setConsent] = createSignal(false);
  onMount(() => {
    if (props.item.state === "failed")
      void home.defender
        .offer(props.item.id)
        .then((found) => setOffer(found?.eligible && !found.alreadyPresent ? found : undefined));
  });
  async function copyPrompt() {
    const copied = await home.copyRepairPrompt(props.item.id);
    props.toast(t(copied ? "settings.deps.copied" : "settings.deps.copyFailed"), copied ? "success" : "error");
  }
  async function addExclusion(shown: DefenderOffer) {
    props.toast(await home.defender.add(props.item.id, shown, consent()), "error");
    setOffer(undefined);
  }
  async function repair() {
    setRepairing(true);
    const outcome = await home.repair.repair(props.item.id);
    setRepairing(false);
    if (outcome.kind === "failed") props.toast(outcome.text, "error");
    else setOpened(true);
  }
  return (
    <div class="vask-memory-failure" data-dep={props.item.id}>
      <button
        type="button"
        class="vask-dep-repair"
        disabled={repairing() || !!home.dependencies.coreDiagnostic()}
        title={home.dependencies.coreDiagnostic() ? t("settings.deps.coreBlocked") : undefined}
        onClick={() => void repair()}
      >
        {opened() ? t("settings.deps.openRepair") : t("settings.deps.aiRepair")}
      </button>
      <button type="button" class="vask-dep-copy" onClick={() => void copyPrompt()}>
        {t("settings.deps.copyPrompt")}
      </button>
      <Show when={offer()}>
        {(shown) => (
          <div class="vask-defender-offer" role="group" aria-label={t("settings.deps.defender.title")}>
            <strong>{t("settings.deps.defender.title")}</strong>
            <code>{shown().scope}</code>
            <label>
              <input
                type="checkbox"
                checked={consent()}
                onChange={(event) => setConsent(event.currentTarget.checked)}
              />
              {t("settings.deps.defender.consent")}
            </label>
            <button type="button" class="vask-defender-add" onClick={() => void addExclusion(shown())}>
              {t("common.confirm")}
            </button>
          </div>
        )}
      </Show>
      <span>
        {disk()?.freeBytes !== undefined
          ? `${disk()?.path} · ${t("settings.deps.disk", { free: `${freeMiB(disk()?.freeBytes as number)} MiB` })}`
          : t("settings.deps.capacityUnknown")}
      </span>
      <For each={props.item.sources}>
        {(source) => (
          <a href={source.url} target="_blank" rel="noreferrer">
            {source.label}
          </a>
        )}
      </For>
    </div>
  );
}

/** Memory's readiness above the home's composer, until it is ready and a moment after. */
export function MemoryBanner() {
  const dependencies = useHome().dependencies;
  const composer = useComposer();
  const memory = () => dependencies.memory();
  const failedItems = () =>
    dependencies
      .items()
      .filter((item) => (item.id === MEMORY_EMBEDDING || item.id === MEMORY_RUNTIME) && item.state === "failed");
  return (
    <Show when={dependencies.memoryBannerShown()}>
      <div class="vask-memory-banner" data-state={memory().state} role="status">
        <Show when={memory().state === "ready"}>
          <span>{t("home.embedAssets.ready")}</span>
        </Show>
        <Show when={memory().state === "pending" || memory().state === "downloading"}>
          <span>
            {memory().percent === undefined
              ? t("home.embedAssets.preparing")
              : t("home.embedAssets.preparingPercent", { percent: Math.round(memory().percent as number) })}
          </span>
          <progress max="100" value={memory().percent} />
        </Show>
        <Show when={memory().state === "failed"}>
          <span>{t("home.embedAssets.failed")}</span>
          <Show when={dependencies.coreDiagnostic()}>
            {(blocking) => <p class="vask-core-diagnostic">{blocking().message}</p>}
          </Show>
          <button type="button" onClick={() => void dependencies.retryMemory()}>
            {t("common.retry")}
          </button>
          <For each={failedItems()}>
            {(item) => <FailureDetails item={item} toast={(text, tone) => composer.toast(text, tone)} />}
          </For>
        </Show>
        <DefenderReceipts toast={(text) => composer.toast(text, "info")} />
      </div>
    </Show>
  );
}
