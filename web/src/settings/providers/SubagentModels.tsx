import { For, Match, Show, Switch, createSignal } from "solid-js";
import { t } from "../../i18n";
import { useProviderSections } from "../providerSectionStores";
import { SettingsDropdown, SettingsError, SettingsLoading, SettingsSection, SmallButton } from "../widgets";
import { SUBAGENT_ROLES, composeSubagentRef, levelOptions, parseSubagentRef } from "./providerRules";

const TAB_KEYS: Record<(typeof SUBAGENT_ROLES)[number], "tabSmol" | "tabSlow" | "tabDesigner" | "tabTiny"> = {
  smol: "tabSmol",
  slow: "tabSlow",
  designer: "tabDesigner",
  tiny: "tabTiny",
};

/** The models subagent roles use; the "memory" role is the memory model itself. */
export function SubagentModels() {
  const { providers } = useProviderSections();
  const [role, setRole] = createSignal<(typeof SUBAGENT_ROLES)[number]>("smol");
  const state = () => providers.subagents;
  const current = () => state().roles[role()] ?? { ref: "default", locked: false };
  const parsed = () => parseSubagentRef(current().ref);
  const model = () => providers.models.find((m) => m.ref === parsed().model);
  const modelOptions = () => providers.models.map((m) => ({ value: m.ref, label: m.label ?? m.modelId }));
  const set = (ref: string) => void providers.setSubagentRef(role(), ref);

  return (
    <SettingsSection title={t("settings.subagentModels.title")}>
      <div class="tond-provider-legend">{t("settings.subagentModels.subtitle")}</div>
      <Switch fallback={<SettingsLoading />}>
        <Match when={state().state === "unsupported"}>
          <div class="tond-provider-empty">{t("settings.subagentModels.unsupported")}</div>
        </Match>
        <Match when={state().state === "error"}>
          <SettingsError message={t("settings.subagentModels.loadFailed")} onRetry={() => location.reload()} />
        </Match>
        <Match when={state().state === "ready"}>
          <div class="tond-subagent-tabs" role="tablist">
            <For each={SUBAGENT_ROLES}>
              {(id) => (
                <button
                  type="button"
                  role="tab"
                  class="tond-subagent-tab"
                  classList={{ "tond-subagent-tab--on": role() === id }}
                  aria-selected={role() === id}
                  title={t(`settings.subagentModels.${TAB_KEYS[id]}Desc`)}
                  onClick={() => setRole(id)}
                >
                  {t(`settings.subagentModels.${TAB_KEYS[id]}`)}
                </button>
              )}
            </For>
          </div>
          <Show
            when={role() !== "tiny"}
            fallback={
              <Show when={state().memory}>
                {(memory) => (
                  <SettingsDropdown
                    options={memory().available.map((m) => ({ value: m.id, label: m.label }))}
                    value={memory().model}
                    onChange={(id) => void providers.setMemoryModel(id)}
                    ariaLabel={t("settings.memory.modelTitle")}
                  />
                )}
              </Show>
            }
          >
            <div class="tond-subagent-current" data-role={role()}>
              <span>{t("settings.subagentModels.current")}：</span>
              <Show when={current().locked} fallback={<span>{t("settings.subagentModels.defaultOption")}</span>}>
                <span class="tond-model-label">{model()?.label ?? parsed().model}</span>
                <span class="tond-model-ref">{current().ref}</span>
                <SettingsDropdown
                  options={levelOptions(model()).map((level) => ({
                    value: level,
                    label: level === "default" ? t("settings.subagentModels.levelDefault") : level,
                  }))}
                  value={parsed().level}
                  onChange={(level) => set(composeSubagentRef(parsed().model, level))}
                />
                <SmallButton onClick={() => set("default")}>{t("settings.subagentModels.restoreDefault")}</SmallButton>
              </Show>
            </div>
            <SettingsDropdown
              options={[{ value: "", label: t("settings.subagentModels.pickPlaceholder") }, ...modelOptions()]}
              value={current().locked ? parsed().model : ""}
              onChange={(ref) => ref && set(ref)}
              ariaLabel={t("settings.subagentModels.pickPlaceholder")}
            />
          </Show>
        </Match>
      </Switch>
    </SettingsSection>
  );
}
