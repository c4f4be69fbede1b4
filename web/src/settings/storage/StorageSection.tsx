import RefreshCw from "lucide-solid/icons/refresh-cw";
import { For, Match, Show, Switch, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { t, type TextKey } from "../../i18n";
import { showToast } from "../../ui/toast";
import { useSettingsPageServices } from "../settingsPageServices";
import {
  OpenFolderButton,
  SettingsCard,
  SettingsError,
  SettingsLoading,
  SettingsRow,
  SettingsSection,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import { canResume, destinationProblem, formatBytes, storageErrorKey } from "./storageRules";
import { createStorageStore } from "./storageStore";
import "./storage.css";

export default function StorageSection() {
  const services = useSettingsPageServices();
  const store = createStorageStore({ client: services.storage, clock: services.clock, toast: showToast });
  onCleanup(store.dispose);
  onMount(() => void store.reload());
  const [destination, setDestination] = createSignal("");
  const [problem, setProblem] = createSignal<TextKey>();
  const [advanced, setAdvanced] = createSignal(false);
  const [appId, setAppId] = createSignal("");
  const [purgeConfirm, setPurgeConfirm] = createSignal("");
  createEffect(() => {
    const first = store.apps()[0];
    if (!appId() && first) setAppId(first.id);
  });
  const move = () => store.status()?.move;
  const start = () => {
    const found = destinationProblem(destination(), store.status()?.root ?? "");
    setProblem(found);
    if (!found) store.askToMove();
  };

  return (
    <SettingsSection
      title={t("storage.title")}
      actions={
        <SmallButton onClick={() => void store.reload()}>
          <RefreshCw size={12} aria-hidden="true" />
          {t("storage.reload")}
        </SmallButton>
      }
    >
      <Switch>
        <Match when={store.load().kind === "loading"}>
          <SettingsLoading />
        </Match>
        <Match when={store.load().kind === "failed"}>
          <SettingsError
            message={`${t("settings.loadFailed")}：${(store.load() as { message: string }).message}`}
            onRetry={() => void store.reload()}
          />
        </Match>
        <Match when={store.status()}>
          {(status) => (
            <>
              <SettingsCard>
                <SettingsRow label={t("storage.currentRoot")} tip={t("storage.currentRootTip")}>
                  <code class="tond-storage-root">{status().root || "—"}</code>
                  <Show when={status().root}>
                    <OpenFolderButton path={status().root} label={t("storage.openDir")} />
                  </Show>
                </SettingsRow>
                <SettingsRow label={t("storage.freeSpace")}>
                  <span class="tond-storage-free">{formatBytes(store.freeBytes())}</span>
                </SettingsRow>
                <Show when={status().previousRoots.length > 0}>
                  <SettingsRow label={t("storage.previousRoots")} tip={t("storage.previousRootsHint")}>
                    <div class="tond-storage-previous">
                      <For each={status().previousRoots}>{(root) => <code>{root}</code>}</For>
                    </div>
                  </SettingsRow>
                </Show>
              </SettingsCard>

              <SettingsCard class="tond-storage-move">
                <div data-view={store.view()} class="tond-storage-view">
                  <Switch>
                    <Match when={store.view() === "idle" || store.view() === "done"}>
                      <Show when={store.view() === "done"}>
                        <p class="tond-storage-done">{t("storage.move.doneToast")}</p>
                      </Show>
                      <SettingsRow label={t("storage.move.newDestination")} tip={t("storage.move.newDestinationTip")}>
                        <SettingsTextInput
                          value={destination()}
                          mono
                          placeholder="D:\vask-data"
                          ariaLabel={t("storage.move.newDestination")}
                          onInput={(value) => {
                            setDestination(value);
                            setProblem(undefined);
                          }}
                        />
                        <SmallButton variant="primary" onClick={start}>
                          {t("storage.move.start")}
                        </SmallButton>
                      </SettingsRow>
                      <Show when={problem()}>
                        {(key) => (
                          <p class="tond-storage-problem" role="alert">
                            {t(key())}
                          </p>
                        )}
                      </Show>
                    </Match>
                    <Match when={store.view() === "confirm"}>
                      <div class="tond-storage-confirm">
                        <p>
                          <code>{destination().trim()}</code>
                        </p>
                        <p class="tond-settings-tip">{t("storage.move.confirmNote")}</p>
                        <div class="tond-dialog-actions">
                          <SmallButton onClick={store.cancelConfirm}>{t("storage.move.cancelConfirm")}</SmallButton>
                          <SmallButton
                            variant="primary"
                            busy={store.busy()}
                            onClick={() => void store.move(destination())}
                          >
                            {t("storage.move.confirmMove")}
                          </SmallButton>
                        </div>
                      </div>
                    </Match>
                    <Match when={store.view() === "moving"}>
                      <div class="tond-storage-moving">
                        <strong class="tond-storage-phase">{t(`storage.move.${move()?.phase ?? "waiting"}`)}</strong>
                        <span>{t("storage.move.progress", { size: formatBytes(move()?.copiedBytes) })}</span>
                        <span>{t("storage.move.verified", { count: move()?.verifiedFiles ?? 0 })}</span>
                        <SmallButton variant="danger" busy={store.busy()} onClick={() => void store.cancel()}>
                          {t("storage.move.cancel")}
                        </SmallButton>
                      </div>
                    </Match>
                    <Match when={store.view() === "failed" || store.view() === "interrupted"}>
                      <div class="tond-storage-failed">
                        <strong>
                          {store.view() === "failed" ? t("storage.move.failed") : t("storage.move.cancelled")}
                        </strong>
                        <Show when={move()?.error && move()?.error !== "cancelled"}>
                          <p class="tond-storage-problem">{t(storageErrorKey(move()?.error ?? ""))}</p>
                        </Show>
                        <p class="tond-settings-tip">{t("storage.move.attention")}</p>
                        <div class="tond-dialog-actions">
                          <Show when={canResume(move())}>
                            <SmallButton variant="primary" busy={store.busy()} onClick={() => void store.resume()}>
                              {t("storage.move.resume")}
                            </SmallButton>
                          </Show>
                          <SmallButton busy={store.busy()} onClick={() => void store.discard()}>
                            {t("storage.move.discardTask")}
                          </SmallButton>
                        </div>
                      </div>
                    </Match>
                  </Switch>
                </div>
              </SettingsCard>

              <div class="tond-storage-advanced">
                <button
                  type="button"
                  class="tond-settings-btn"
                  aria-expanded={advanced()}
                  onClick={() => setAdvanced(!advanced())}
                >
                  {t("storage.advanced.toggle")}
                </button>
                <Show when={advanced()}>
                  <SettingsCard>
                    <SettingsRow label={t("storage.advanced.app")}>
                      <select
                        class="tond-settings-input"
                        value={appId()}
                        aria-label={t("storage.advanced.app")}
                        onChange={(event) => {
                          setAppId(event.currentTarget.value);
                          setPurgeConfirm("");
                        }}
                      >
                        <For each={store.apps()}>
                          {(app) => <option value={app.id}>{`${app.name} (${app.id})`}</option>}
                        </For>
                      </select>
                    </SettingsRow>
                    <SettingsRow label={t("storage.advanced.clearCache")} tip={t("storage.advanced.clearCacheHint")}>
                      <SmallButton
                        disabled={!appId()}
                        busy={store.busy()}
                        onClick={() => void store.clearCache(appId())}
                      >
                        {t("storage.advanced.clearCache")}
                      </SmallButton>
                    </SettingsRow>
                    <SettingsRow label={t("storage.advanced.purge")} tip={t("storage.advanced.purgeHint")}>
                      <SettingsTextInput
                        value={purgeConfirm()}
                        mono
                        placeholder={t("storage.advanced.purgePlaceholder")}
                        onInput={setPurgeConfirm}
                      />
                      <SmallButton
                        variant="danger"
                        class="tond-storage-purge"
                        disabled={!appId() || purgeConfirm() !== appId()}
                        busy={store.busy()}
                        onClick={() =>
                          void store.purge(appId()).then((done) => {
                            if (done) setPurgeConfirm("");
                          })
                        }
                      >
                        {t("storage.advanced.purgeAction")}
                      </SmallButton>
                    </SettingsRow>
                  </SettingsCard>
                </Show>
              </div>
            </>
          )}
        </Match>
      </Switch>
    </SettingsSection>
  );
}
