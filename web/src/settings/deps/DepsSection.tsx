import Check from "lucide-solid/icons/check";
import { For, Match, Show, Switch, createSignal, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { type DependencyItem, MEMORY_EMBEDDING, MEMORY_RUNTIME } from "../../home/dependencies";
import { DefenderReceipts } from "../../home/DefenderReceipts";
import { FailureDetails } from "../../home/MemoryBanner";
import { useHome } from "../../home/homeStore";
import { showToast } from "../../ui/toast";
import { failureText } from "../settingControl";
import {
  SettingsCard,
  SettingsError,
  SettingsLoading,
  SettingsSection,
  SettingsTag,
  SmallButton,
  Spinner,
} from "../widgets";
import "./deps.css";

const isMemory = (item: DependencyItem) => item.id === MEMORY_EMBEDDING || item.id === MEMORY_RUNTIME;

/** The state tag's text: downloading carries its percentage when known. */
export function dependencyStateText(item: DependencyItem): string {
  const text = t(`settings.deps.state.${item.state}`);
  return item.state === "downloading" && item.percent !== undefined ? `${text} ${Math.round(item.percent)}%` : text;
}

function DependencyRow(props: { item: DependencyItem }) {
  const dependencies = useHome().dependencies;
  const [retrying, setRetrying] = createSignal(false);
  const retry = async () => {
    setRetrying(true);
    try {
      await dependencies.retry(props.item.id);
    } catch (error) {
      showToast(failureText(error), "error");
    } finally {
      setRetrying(false);
    }
  };
  return (
    <div class="tond-dep-row" data-dep={props.item.id} data-state={props.item.state}>
      <div class="tond-dep-head">
        <span class="tond-dep-label">{props.item.label ?? props.item.id}</span>
        <SettingsTag accent={props.item.state === "ready"} class={`tond-dep-state tond-dep-state--${props.item.state}`}>
          <Show when={props.item.state === "ready"}>
            <Check size={11} aria-hidden="true" />
          </Show>
          <Show when={props.item.state === "downloading"}>
            <Spinner size={11} />
          </Show>
          {dependencyStateText(props.item)}
        </SettingsTag>
      </div>
      <Show when={props.item.message}>
        <div class="tond-dep-message" title={props.item.message}>
          {props.item.message}
        </div>
      </Show>
      <Switch>
        <Match when={props.item.state === "downloading"}>
          <div
            class="tond-dep-progress"
            classList={{ "tond-dep-progress--pulse": props.item.percent === undefined }}
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={props.item.percent}
          >
            <span style={{ width: props.item.percent === undefined ? undefined : `${props.item.percent}%` }} />
          </div>
        </Match>
        <Match when={props.item.state === "failed"}>
          <div class="tond-dep-failure">
            <Show when={props.item.error}>
              <div class="tond-dep-error">{props.item.error}</div>
            </Show>
            <Show when={(props.item.attempts ?? 0) > 0}>
              <div class="tond-dep-attempts">{t("settings.deps.attempts", { n: props.item.attempts ?? 0 })}</div>
            </Show>
            <SmallButton busy={retrying()} onClick={() => void retry()}>
              {t("common.retry")}
            </SmallButton>
            <Show when={isMemory(props.item)}>
              <FailureDetails item={props.item} toast={(text, tone) => showToast(text, tone)} />
            </Show>
          </div>
        </Match>
      </Switch>
    </div>
  );
}

export default function DepsSection() {
  const dependencies = useHome().dependencies;
  onMount(() => onCleanup(dependencies.watch()));
  return (
    <SettingsSection title={t("settings.nav.deps")}>
      <p class="tond-settings-tip">{t("settings.deps.tip")}</p>
      <Show when={dependencies.coreDiagnostic()}>
        {(blocking) => (
          <div class="tond-dep-core-blocked" role="alert">
            <strong>{t("settings.deps.coreBlocked")}</strong>
            <span>{blocking().message}</span>
          </div>
        )}
      </Show>
      <DefenderReceipts toast={(text) => showToast(text, "info")} />
      <Show
        when={!(dependencies.loadFailed() && !dependencies.loaded())}
        fallback={
          <SettingsError message={t("settings.deps.unavailable")} onRetry={() => void dependencies.refresh()} />
        }
      >
        <SettingsCard class="tond-dep-card">
          <Show when={dependencies.loaded()} fallback={<SettingsLoading />}>
            <For each={dependencies.items()}>{(item) => <DependencyRow item={item} />}</For>
          </Show>
        </SettingsCard>
      </Show>
    </SettingsSection>
  );
}
