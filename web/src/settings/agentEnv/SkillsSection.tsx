import RefreshCw from "lucide-solid/icons/refresh-cw";
import { For, Show, createSignal, onMount } from "solid-js";
import { type TextKey, t } from "../../i18n";
import { showToast } from "../../ui/toast";
import { failureText } from "../settingControl";
import { useSettingsPageServices } from "../settingsPageServices";
import { OpenFolderButton, SettingsCard, SettingsSection, SettingsSwitch, SettingsTag, SmallButton } from "../widgets";
import { LoadedList } from "./LoadedList";
import { createNamedListStore } from "./namedListStore";
import "./agentEnv.css";

export const SKILLS_FOLDER = "~/.tond/rud-agent/skills";

interface Skill {
  name: string;
  enabled: boolean;
  source?: string;
  description?: string;
}

const SOURCE_KEYS: Readonly<Record<string, TextKey>> = {
  project: "settings.skills.sourceProject",
  claude: "settings.skills.sourceClaude",
  agents: "settings.skills.sourceAgents",
};

const sourceKey = (source: string | undefined) =>
  source && Object.hasOwn(SOURCE_KEYS, source) ? SOURCE_KEYS[source] : "settings.skills.sourceUser";

export default function SkillsSection() {
  const services = useSettingsPageServices();
  const store = createNamedListStore<Skill>({
    list: () => services.engine.listSkills(),
    key: "skills",
    setEnabled: (name, enabled) => services.engine.setSkillEnabled(name, enabled),
    toast: showToast,
  });
  const [reloading, setReloading] = createSignal(false);
  const reload = async () => {
    if (reloading()) return;
    setReloading(true);
    try {
      await services.engine.reloadSkills();
      showToast(t("settings.skills.reloaded"), "success");
      await store.load();
    } catch (error) {
      showToast(failureText(error), "error");
    } finally {
      setReloading(false);
    }
  };
  onMount(() => void store.load());
  return (
    <SettingsSection
      title={t("settings.nav.skills")}
      actions={
        <>
          <SmallButton busy={reloading()} onClick={() => void reload()}>
            <RefreshCw size={12} aria-hidden="true" />
            {t("settings.skills.reload")}
          </SmallButton>
          <OpenFolderButton path={SKILLS_FOLDER} />
        </>
      }
    >
      <LoadedList
        state={store.state()}
        count={store.items().length}
        reload={() => void store.load()}
        empty={
          <>
            <p>{t("settings.skills.empty")}</p>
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
                    <SettingsTag>{t(sourceKey(item.source))}</SettingsTag>
                  </div>
                  <Show when={item.description}>
                    <div class="tond-env-desc">{item.description}</div>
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
    </SettingsSection>
  );
}
