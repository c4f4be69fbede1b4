import Trash from "lucide-solid/icons/trash";
import { For, Show, createSignal, onMount } from "solid-js";
import { type KeyRest, type TextKey, t } from "../../i18n";
import { showToast } from "../../ui/toast";
import { booleanOr, createSettingControl, failureText } from "../settingControl";
import { useSettings } from "../settingsStore";
import {
  SettingsCard,
  SettingsLoading,
  SettingsRow,
  SettingsSection,
  SettingsSegmented,
  SettingsSwitch,
  SettingsTag,
} from "../widgets";
import {
  PERMISSION_MODES,
  type PermissionMode,
  type PermissionRule,
  headlessPolicy,
  permissionMode,
  readRules,
  rulePattern,
  withoutRule,
} from "./permissionRules";
import "./permissions.css";

const MODE_KEYS: Record<PermissionMode, KeyRest<TextKey, "permissions.mode.">> = {
  "always-ask": "alwaysAsk",
  write: "write",
  yolo: "yolo",
};

export default function PermissionsSection() {
  const settings = useSettings();
  // Shown once the engine was asked: an engine that cannot answer leaves the last known values shown.
  const [ready, setReady] = createSignal(settings.loaded());
  onMount(() => void settings.loadSettings().then(() => setReady(true)));
  const mode = createSettingControl(settings, "permissions.mode", permissionMode, showToast);
  const headless = createSettingControl(settings, "permissions.headless", headlessPolicy, showToast);
  const danger = createSettingControl(settings, "permissions.dangerConfirm", booleanOr(true), showToast);
  const compaction = createSettingControl(settings, "agent.autoCompaction", booleanOr(true), showToast);
  const retry = createSettingControl(settings, "agent.autoRetry", booleanOr(true), showToast);
  const rules = () => readRules(settings.getSetting("permissions.rules"));

  const deleteRule = async (rule: PermissionRule) => {
    try {
      await settings.putSettingsBatch(
        (current) => [["permissions.rules", withoutRule(settings.getSetting("permissions.rules", current), rule)]],
        { strict: true },
      );
    } catch (error) {
      showToast(failureText(error), "error");
    }
  };

  return (
    <Show when={ready()} fallback={<SettingsLoading />}>
      <div class="tond-settings-permissions">
        <SettingsSection title={t("settings.permissions.modeTitle")}>
          <div class="tond-permission-modes" role="radiogroup">
            <For each={PERMISSION_MODES}>
              {(id) => (
                <button
                  type="button"
                  role="radio"
                  class="tond-permission-mode"
                  classList={{ "tond-permission-mode--on": mode.value() === id }}
                  aria-checked={mode.value() === id}
                  data-mode={id}
                  onClick={() => void mode.set(id)}
                >
                  <span class="tond-permission-mode-label">{t(`permissions.mode.${MODE_KEYS[id]}`)}</span>
                  <span class="tond-permission-mode-desc">{t(`settings.permissions.mode.${MODE_KEYS[id]}Desc`)}</span>
                </button>
              )}
            </For>
          </div>
        </SettingsSection>

        <SettingsSection title={t("settings.permissions.rulesTitle")}>
          <SettingsCard>
            <Show
              when={rules().length > 0}
              fallback={<p class="tond-permission-rules-empty">{t("settings.permissions.rulesEmpty")}</p>}
            >
              <table class="tond-permission-rules">
                <thead>
                  <tr>
                    <th>{t("settings.permissions.ruleTool")}</th>
                    <th>{t("settings.permissions.rulePattern")}</th>
                    <th>{t("settings.permissions.ruleDecision")}</th>
                    <th>{t("settings.permissions.ruleSource")}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  <For each={rules()}>
                    {(rule) => (
                      <tr>
                        <td>{rule.tool}</td>
                        <td class="tond-permission-pattern">{rulePattern(rule)}</td>
                        <td>
                          <span class={`tond-permission-decision tond-permission-decision--${rule.decision}`}>
                            {t(`settings.permissions.decision.${rule.decision}`)}
                          </span>
                        </td>
                        <td>
                          <SettingsTag>
                            {rule.source === "always"
                              ? t("settings.permissions.sourceAlways")
                              : t("settings.permissions.sourceManual")}
                          </SettingsTag>
                        </td>
                        <td>
                          <button
                            type="button"
                            class="tond-settings-btn tond-permission-delete"
                            aria-label={t("common.delete")}
                            title={t("common.delete")}
                            onClick={() => void deleteRule(rule)}
                          >
                            <Trash size={12} aria-hidden="true" />
                          </button>
                        </td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
            </Show>
          </SettingsCard>
        </SettingsSection>

        <SettingsSection title={t("settings.permissions.advancedTitle")}>
          <SettingsCard>
            <SettingsRow label={t("settings.permissions.headlessTitle")} tip={t("settings.permissions.headlessTip")}>
              <SettingsSegmented
                options={[
                  { value: "deny", label: t("settings.permissions.headless.deny") },
                  { value: "allow-read", label: t("settings.permissions.headless.allowRead") },
                ]}
                value={headless.value()}
                onChange={(value) => void headless.set(value)}
              />
            </SettingsRow>
            <SettingsRow label={t("settings.permissions.dangerTitle")} tip={t("settings.permissions.dangerTip")}>
              <SettingsSwitch
                checked={danger.value()}
                title={t("settings.permissions.dangerTitle")}
                onChange={(next) => void danger.set(next)}
              />
            </SettingsRow>
          </SettingsCard>
        </SettingsSection>

        <SettingsSection title={t("settings.agent.behaviorTitle")}>
          <SettingsCard>
            <SettingsRow label={t("settings.agent.autoCompactionTitle")} tip={t("settings.agent.autoCompactionTip")}>
              <SettingsSwitch
                checked={compaction.value()}
                title={t("settings.agent.autoCompactionTitle")}
                onChange={(next) => void compaction.set(next)}
              />
            </SettingsRow>
            <SettingsRow label={t("settings.agent.autoRetryTitle")} tip={t("settings.agent.autoRetryTip")}>
              <SettingsSwitch
                checked={retry.value()}
                title={t("settings.agent.autoRetryTitle")}
                onChange={(next) => void retry.set(next)}
              />
            </SettingsRow>
          </SettingsCard>
        </SettingsSection>
      </div>
    </Show>
  );
}
