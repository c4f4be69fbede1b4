import RefreshCw from "lucide-solid/icons/refresh-cw";
import Upload from "lucide-solid/icons/upload";
import { For, Show, createSignal, onMount } from "solid-js";
import { type ThemePreference, readThemePreference, setThemePreference } from "../../boot/theme";
import { TEXT_SIZES, useDisplayPreferences } from "../../display/displayPreferences";
import { usePalettes } from "../../display/paletteStore";
import { language, setLanguage, t } from "../../i18n";
import { showToast } from "../../ui/toast";
import { booleanOr, createSettingControl, failureText } from "../settingControl";
import { useSettingsPageServices } from "../settingsPageServices";
import { useSettings } from "../settingsStore";
import {
  OpenFolderButton,
  SettingsCard,
  SettingsDropdown,
  SettingsRow,
  SettingsSection,
  SettingsSegmented,
  SettingsSwitch,
  SmallButton,
} from "../widgets";
import { THEMES_FOLDER, importThemeFile, isCorrupted, themeLabel } from "./themes";
import "./display.css";

type Texts = { zh: string; en: string };
const pick = (texts: Texts) => (language() === "en" ? texts.en : texts.zh);

const TOOL_GROUP_STYLES: { id: string; label: Texts; glyph: string }[] = [
  { id: "count", label: { zh: "工具调用次数", en: "Tool call count" }, glyph: "⚙ 5" },
  { id: "icons", label: { zh: "工具图标列表", en: "Tool icon list" }, glyph: "⌕ ✎ ▶ ⌕ ✎" },
  { id: "grouped", label: { zh: "图标次数角标", en: "Icons with count badges" }, glyph: "⌕² ✎² ▶¹" },
  { id: "recent", label: { zh: "最近完成标题", en: "Latest finished title" }, glyph: "✎ Edited main.ts" },
];
const TOOL_GROUP_TITLE: Texts = { zh: "工具组显示方式", en: "Tool group display" };
const TOOL_GROUP_NOTE: Texts = {
  zh: "与移动端共用设置。下方使用相同的工具调用示例预览，文件增删统计和尾流保持不变。",
  en: "Shared with the mobile app. Each preview shows the same sample tool calls; file change counts and the tail stay as they are.",
};

const NOTIFICATION_TOGGLES: { path: string; label: Texts; tip: Texts }[] = [
  {
    path: "notifications.sessionEnd",
    label: { zh: "会话结束系统通知", en: "Session-end notification" },
    tip: {
      zh: "会话完成或出错时发系统通知（窗口聚焦时不打扰）",
      en: "Notify when a session completes or errors (suppressed while focused)",
    },
  },
  {
    path: "notifications.pendingInteraction",
    label: { zh: "待回答/待审批通知", en: "Pending question/approval notification" },
    tip: {
      zh: "会话等待回答或审批时发系统通知（窗口聚焦时不打扰）",
      en: "Notify when a session awaits an answer or approval (suppressed while focused)",
    },
  },
  {
    path: "notifications.sound",
    label: { zh: "操作提示音", en: "Interaction sound" },
    tip: {
      zh: "等待回答/审批、会话完成或出错时播放提示音（窗口聚焦时也播放）",
      en: "Play a sound when a session awaits input, completes, or errors (even while focused)",
    },
  },
  {
    path: "display.showAppUpdateNotifications",
    label: { zh: "应用更新通知", en: "App update notification" },
    tip: {
      zh: "有应用可更新时弹出右下角提示，关闭后不再自动弹出",
      en: "Show a popup when app updates are available",
    },
  },
];

const toolGroupStyle = (stored: unknown) =>
  TOOL_GROUP_STYLES.some((style) => style.id === stored) ? (stored as string) : "count";

export default function DisplaySection() {
  const settings = useSettings();
  const display = useDisplayPreferences();
  const services = useSettingsPageServices();
  const palettes = usePalettes();
  const [importing, setImporting] = createSignal(false);
  // A tile recolours the window at once; the palette store writes the setting and undoes a refused write.
  const theme = createSettingControl(
    { getSetting: settings.getSetting, putSetting: (_, id, options) => palettes.select(String(id), options) },
    "display.theme",
    (stored) => (typeof stored === "string" && stored ? stored : "system"),
    showToast,
  );
  const [base, setBase] = createSignal<ThemePreference>(readThemePreference());
  const [style, setStyle] = createSignal<string>();
  let fileInput!: HTMLInputElement;
  onMount(() => {
    void settings.loadSettings();
    // The window's list, read at start: only the first opening without one reads it.
    void palettes.loadUserThemes();
  });

  const chooseStyle = async (id: string) => {
    setStyle(id);
    try {
      await settings.setToolGroupStyle(id);
    } catch (error) {
      showToast(failureText(error), "error");
    } finally {
      setStyle(undefined);
    }
  };
  const importFile = async (file: File | undefined) => {
    if (!file) return;
    setImporting(true);
    // The palette needs the new theme's tokens before it can show it.
    const id = await importThemeFile(file, {
      client: services.engine,
      reload: () => palettes.loadUserThemes(true),
      toast: showToast,
    });
    setImporting(false);
    if (id) await theme.set(id);
  };

  return (
    <div class="tond-settings-display">
      <SettingsSection title={pick(TOOL_GROUP_TITLE)}>
        <p class="tond-settings-tip">{pick(TOOL_GROUP_NOTE)}</p>
        <div class="tond-toolgroup-cards" role="radiogroup">
          <For each={TOOL_GROUP_STYLES}>
            {(option) => {
              const chosen = () =>
                (style() ?? toolGroupStyle(settings.getSetting("display.toolGroupStyle"))) === option.id;
              return (
                <button
                  type="button"
                  role="radio"
                  aria-checked={chosen()}
                  class="tond-toolgroup-card"
                  classList={{ "tond-toolgroup-card--on": chosen() }}
                  data-style={option.id}
                  onClick={() => void chooseStyle(option.id)}
                >
                  <span class="tond-toolgroup-preview" aria-hidden="true">
                    {option.glyph}
                  </span>
                  <span>{pick(option.label)}</span>
                </button>
              );
            }}
          </For>
        </div>
      </SettingsSection>

      <SettingsSection
        title={t("settings.display.themeTitle")}
        actions={
          <>
            <SmallButton busy={importing()} onClick={() => fileInput.click()}>
              <Upload size={12} aria-hidden="true" />
              {t("settings.display.themeImport")}
            </SmallButton>
            <OpenFolderButton path={THEMES_FOLDER} />
            <SmallButton
              onClick={() =>
                void palettes.loadUserThemes(true).then((list) => {
                  if (!list) showToast(t("settings.loadFailed"), "error");
                })
              }
            >
              <RefreshCw size={12} aria-hidden="true" />
              {t("common.refresh")}
            </SmallButton>
          </>
        }
      >
        <input
          ref={fileInput}
          type="file"
          accept=".json,application/json"
          class="tond-hidden-file"
          onChange={(event) => {
            void importFile(event.currentTarget.files?.[0]);
            event.currentTarget.value = "";
          }}
        />
        <div class="tond-theme-tiles" role="radiogroup">
          <button
            type="button"
            role="radio"
            class="tond-theme-tile"
            classList={{ "tond-theme-tile--on": theme.value() === "system" }}
            aria-checked={theme.value() === "system"}
            title={t("settings.display.themeSystemTip")}
            data-theme="system"
            onClick={() => void theme.set("system")}
          >
            {t("settings.display.themeSystem")}
          </button>
          <For each={palettes.userThemes()}>
            {(item) => (
              <button
                type="button"
                role="radio"
                class="tond-theme-tile"
                classList={{ "tond-theme-tile--on": theme.value() === item.id }}
                aria-checked={theme.value() === item.id}
                disabled={isCorrupted(item)}
                title={isCorrupted(item) ? (item.error ?? t("settings.display.themeCorrupted")) : undefined}
                data-theme={item.id}
                onClick={() => void theme.set(item.id)}
              >
                <span>{themeLabel(item)}</span>
                <span class="tond-theme-tile-source">
                  {item.source === "builtin" ? t("settings.display.themeBuiltin") : t("settings.display.themeUser")}
                </span>
                <Show when={isCorrupted(item)}>
                  <span class="tond-theme-tile-error">{item.error ?? t("settings.display.themeCorrupted")}</span>
                </Show>
              </button>
            )}
          </For>
        </div>
        <SettingsCard>
          <SettingsRow label={t("settings.display.baseTitle")} tip={t("settings.display.baseTip")}>
            <SettingsSegmented<ThemePreference>
              options={[
                { value: "light", label: t("settings.display.base.light") },
                { value: "dark", label: t("settings.display.base.dark") },
                { value: "system", label: t("settings.display.base.system") },
              ]}
              value={base()}
              onChange={(value) => {
                setThemePreference(value);
                setBase(value);
              }}
            />
          </SettingsRow>
        </SettingsCard>
      </SettingsSection>

      <SettingsSection title={t("settings.display.otherTitle")}>
        <SettingsCard>
          <SettingsRow label={t("settings.display.languageTitle")}>
            <SettingsSegmented
              options={[
                { value: "zh", label: "中文" },
                { value: "en", label: "English" },
              ]}
              value={language()}
              onChange={(next) => setLanguage(next, settings)}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.display.fontSizeTitle")}>
            <SettingsDropdown
              options={TEXT_SIZES.map((size) => ({ value: size, label: t(`settings.display.fontSize.${size}`) }))}
              value={display.textSize()}
              onChange={(size) => void display.setTextSize(size)}
              ariaLabel={t("settings.display.fontSizeTitle")}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.display.reduceMotionTitle")} tip={t("settings.display.reduceMotionTip")}>
            <SettingsSwitch
              checked={display.reduceMotion()}
              title={t("settings.display.reduceMotionTitle")}
              onChange={(next) => void display.setReduceMotion(next)}
            />
          </SettingsRow>
          <For each={NOTIFICATION_TOGGLES}>
            {(toggle) => {
              const control = createSettingControl(settings, toggle.path, booleanOr(true), showToast);
              return (
                <SettingsRow label={pick(toggle.label)} tip={pick(toggle.tip)}>
                  <SettingsSwitch
                    checked={control.value()}
                    title={pick(toggle.label)}
                    onChange={(next) => void control.set(next)}
                  />
                </SettingsRow>
              );
            }}
          </For>
        </SettingsCard>
      </SettingsSection>
    </div>
  );
}
