import Plus from "lucide-solid/icons/plus";
import RefreshCw from "lucide-solid/icons/refresh-cw";
import { For, Show, createSignal, onMount } from "solid-js";
import { t } from "../../i18n";
import { DialogFrame } from "../../ui/dialogs";
import { showToast } from "../../ui/toast";
import { failureText } from "../settingControl";
import { useSettingsPageServices } from "../settingsPageServices";
import {
  OpenFolderButton,
  SettingsCard,
  SettingsSection,
  SettingsSwitch,
  SettingsTag,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import { LoadedList } from "./LoadedList";
import { createNamedListStore } from "./namedListStore";
import "./agentEnv.css";

export const EXTENSIONS_FOLDER = "~/.tond/rud-agent/extensions";

interface Extension {
  name: string;
  enabled: boolean;
  version?: string;
  source?: string;
  description?: string;
  path?: string;
}

function InstallDialog(props: { onClose: () => void; onInstalled: () => void }) {
  const services = useSettingsPageServices();
  const [spec, setSpec] = createSignal("");
  const [installing, setInstalling] = createSignal(false);
  const [error, setError] = createSignal("");
  const close = () => {
    if (!installing()) props.onClose();
  };
  const submit = async () => {
    const packageRef = spec().trim();
    if (!packageRef || installing()) return;
    setInstalling(true);
    setError("");
    try {
      await services.engine.installExtension(packageRef);
      showToast(t("settings.extensions.installSuccess"), "success");
      props.onInstalled();
      props.onClose();
    } catch (failure) {
      setError(failureText(failure));
      showToast(failureText(failure), "error");
    } finally {
      setInstalling(false);
    }
  };
  return (
    <DialogFrame title={t("settings.extensions.installTitle")} onClose={close}>
      <div class="tond-install-dialog">
        <p class="tond-settings-tip">{t("settings.extensions.installDesc")}</p>
        <SettingsTextInput
          value={spec()}
          mono
          placeholder={t("settings.extensions.installPlaceholder")}
          onInput={setSpec}
          onKeyDown={(event) => {
            if (event.key === "Enter") void submit();
          }}
        />
        <Show when={error()}>
          <p class="tond-settings-error-text tond-install-error">{error()}</p>
        </Show>
        <div class="tond-dialog-actions">
          <SmallButton
            title={t("settings.extensions.browseMarketTip")}
            onClick={() => void services.openUrl(services.extensionSearchUrl)}
          >
            {t("settings.extensions.browseMarket")}
          </SmallButton>
          <SmallButton variant="primary" busy={installing()} disabled={!spec().trim()} onClick={() => void submit()}>
            {t("settings.extensions.installSubmit")}
          </SmallButton>
        </div>
      </div>
    </DialogFrame>
  );
}

export default function ExtensionsSection() {
  const services = useSettingsPageServices();
  const store = createNamedListStore<Extension>({
    list: () => services.engine.listExtensions(),
    key: "extensions",
    setEnabled: (name, enabled) => services.engine.setExtensionEnabled(name, enabled),
    toast: showToast,
  });
  const [installing, setInstalling] = createSignal(false);
  onMount(() => void store.load());
  return (
    <SettingsSection
      title={t("settings.nav.extensions")}
      actions={
        <>
          <SmallButton title={t("settings.extensions.installOnlineTip")} onClick={() => setInstalling(true)}>
            <Plus size={12} aria-hidden="true" />
            {t("settings.extensions.installOnline")}
          </SmallButton>
          <OpenFolderButton path={EXTENSIONS_FOLDER} />
          <SmallButton onClick={() => void store.load()}>
            <RefreshCw size={12} aria-hidden="true" />
            {t("common.refresh")}
          </SmallButton>
        </>
      }
    >
      <LoadedList
        state={store.state()}
        count={store.items().length}
        reload={() => void store.load()}
        empty={
          <>
            <p>{t("settings.extensions.empty")}</p>
            <p class="tond-settings-tip">{t("settings.extensions.installHint")}</p>
          </>
        }
      >
        <SettingsCard>
          <For each={store.items()}>
            {(item) => (
              <div class="tond-env-row" data-name={item.name}>
                <div class="tond-env-main">
                  <div class="tond-env-title">
                    <span class="tond-env-name">{item.name}</span>
                    <Show when={item.version}>
                      <span class="tond-env-version">v{item.version}</span>
                    </Show>
                    <SettingsTag accent={item.source === "tond-builtin"}>
                      {item.source === "tond-builtin"
                        ? t("settings.extensions.sourceBuiltin")
                        : t("settings.extensions.sourceUser")}
                    </SettingsTag>
                  </div>
                  <Show when={item.description}>
                    <div class="tond-env-desc">{item.description}</div>
                  </Show>
                  <Show when={item.path}>
                    {(path) => (
                      <button
                        type="button"
                        class="tond-env-path"
                        title={path()}
                        onClick={() =>
                          void services.openPath(path()).then((opened) => {
                            if (!opened) showToast(`${t("session.openDirFailed")}：${path()}`, "warning");
                          })
                        }
                      >
                        {path()}
                      </button>
                    )}
                  </Show>
                </div>
                <SettingsSwitch
                  checked={item.enabled}
                  title={item.name}
                  disabled={store.switching() !== undefined}
                  onChange={(next) => void store.setEnabled(item.name, next)}
                />
              </div>
            )}
          </For>
        </SettingsCard>
      </LoadedList>
      <p class="tond-settings-tip">{t("settings.extensions.scopeTip")}</p>
      <Show when={installing()}>
        <InstallDialog onClose={() => setInstalling(false)} onInstalled={() => void store.load()} />
      </Show>
    </SettingsSection>
  );
}
