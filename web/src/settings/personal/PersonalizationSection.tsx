import { Show, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { useActivity } from "../../home/activity/activityStore";
import { useHome } from "../../home/homeStore";
import { PERSONA_ROLES } from "../../home/personaOnboarding";
import { language, t } from "../../i18n";
import { ModelPicker } from "../../models/ModelPicker";
import { useModelCatalogue } from "../../models/catalogue";
import { THINKING_LEVELS } from "../../models/thinking";
import { auxModelOptions, resolveAuxVoiceSelection } from "../../services/agent";
import { useAgentEventHub } from "../../sessions/eventHub";
import { useTranscript } from "../../transcript/transcriptStore";
import { showToast } from "../../ui/toast";
import { createSettingControl, failureText } from "../settingControl";
import { useSettingsPageServices } from "../settingsPageServices";
import { useSettings } from "../settingsStore";
import {
  SettingsCard,
  SettingsDropdown,
  SettingsError,
  SettingsLoading,
  SettingsRow,
  SettingsSection,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import { type AuxStore, auxText, createAuxStore } from "./auxStore";
import { HOME_INSIGHTS_DEFAULT_PROMPT, promptOrNull, readDefaultModel } from "./personalRules";
import "./personal.css";

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** A persona text saved when it loses focus (Enter leaves it), and only when it changed. */
function PersonaField(props: { path: string; label: string; placeholder: string }) {
  const settings = useSettings();
  const stored = () => text(settings.getSetting(props.path));
  const [draft, setDraft] = createSignal(stored());
  createEffect(() => setDraft(stored()));
  const save = async (value: string) => {
    const next = value.trim();
    if (next === stored().trim()) return;
    try {
      await settings.putSetting(props.path, next, { strict: true });
      showToast(t("settings.personal.saved"), "success");
    } catch (error) {
      setDraft(stored());
      showToast(failureText(error), "error");
    }
  };
  return (
    <SettingsRow label={props.label}>
      <SettingsTextInput
        value={draft()}
        placeholder={props.placeholder}
        ariaLabel={props.label}
        onInput={setDraft}
        onBlur={(value) => void save(value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") event.currentTarget.blur();
        }}
      />
    </SettingsRow>
  );
}

function AuxSelect(props: {
  label: string;
  tip: string;
  options: { id: string; label: string }[];
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <SettingsRow label={props.label} tip={props.tip}>
      <SettingsDropdown
        options={[
          { value: "", label: t("settings.personal.auxDefault") },
          ...auxModelOptions(props.options, props.value).map((option) => ({ value: option.id, label: option.label })),
        ]}
        value={props.value}
        ariaLabel={props.label}
        onChange={props.onChange}
      />
    </SettingsRow>
  );
}

const HOME_TEXTS = {
  title: { zh: "首页推荐", en: "Home recommendations" },
  unsupported: {
    zh: "当前引擎尚不支持首页推荐配置，请更新后重试",
    en: "This engine does not support home recommendations yet. Update and retry.",
  },
  retry: { zh: "重新读取", en: "Retry" },
  enabled: { zh: "根据最近会话生成个性化建议", en: "Generate personalized suggestions from recent conversations" },
  prompt: { zh: "推荐系统提示词", en: "Recommendation system prompt" },
  save: { zh: "保存", en: "Save" },
  saving: { zh: "保存中…", en: "Saving…" },
  restore: { zh: "恢复默认提示词", en: "Restore default prompt" },
  saved: {
    zh: "已保存，下次整理首页推荐时生效",
    en: "Saved. Your next home recommendations will use this preference.",
  },
} as const;
const say = (texts: { zh: string; en: string }) => (language() === "en" ? texts.en : texts.zh);

/** `onSaved` runs after a save the engine took, before the confirmation shows. */
export function HomeInsights(props: { aux: AuxStore; onSaved(): void }) {
  const insights = () => {
    const value = props.aux.config()?.homeInsights;
    return value && typeof value === "object" ? (value as { systemPrompt?: unknown; enabled?: unknown }) : undefined;
  };
  const [enabled, setEnabled] = createSignal(true);
  const [prompt, setPrompt] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  createEffect(() => {
    const current = insights();
    if (!current) return;
    setEnabled(current.enabled !== false);
    setPrompt(text(current.systemPrompt) || HOME_INSIGHTS_DEFAULT_PROMPT);
  });
  const write = async (homeInsights: Record<string, unknown>) => {
    setSaving(true);
    const done = await props.aux.put({ homeInsights });
    setSaving(false);
    if (!done) return;
    props.onSaved();
    showToast(say(HOME_TEXTS.saved), "success");
  };
  return (
    <SettingsSection title={say(HOME_TEXTS.title)}>
      <Show
        when={insights()}
        fallback={<SettingsError message={say(HOME_TEXTS.unsupported)} onRetry={() => void props.aux.reload()} />}
      >
        <SettingsCard class="tond-home-insights">
          <label class="tond-home-insights-check">
            <input type="checkbox" checked={enabled()} onChange={(event) => setEnabled(event.currentTarget.checked)} />
            {say(HOME_TEXTS.enabled)}
          </label>
          <label class="tond-home-insights-prompt">
            <span>{say(HOME_TEXTS.prompt)}</span>
            <textarea
              class="tond-settings-input"
              rows={3}
              value={prompt()}
              onInput={(event) => setPrompt(event.currentTarget.value)}
            />
          </label>
          <div class="tond-dialog-actions">
            <SmallButton onClick={() => void write({ systemPrompt: null })} disabled={saving()}>
              {say(HOME_TEXTS.restore)}
            </SmallButton>
            <SmallButton
              variant="primary"
              busy={saving()}
              onClick={() => void write({ systemPrompt: promptOrNull(prompt()), enabled: enabled() })}
            >
              {saving() ? say(HOME_TEXTS.saving) : say(HOME_TEXTS.save)}
            </SmallButton>
          </div>
        </SettingsCard>
      </Show>
    </SettingsSection>
  );
}

export default function PersonalizationSection() {
  const settings = useSettings();
  const catalogue = useModelCatalogue();
  const services = useSettingsPageServices();
  const hub = useAgentEventHub();
  const home = useHome();
  const activity = useActivity();
  const transcript = useTranscript();
  /** Narration changes a reading drafted under the old prompt or context, so those drafts go. */
  const putNarration = async (ttsDigest: Record<string, unknown>) => {
    const done = await aux.put({ ttsDigest });
    if (done) transcript.speech.digests.clear();
    return done;
  };
  const aux = createAuxStore({ client: services.engine, toast: showToast });
  const role = createSettingControl(settings, "persona.role", text, showToast);
  const thinking = createSettingControl(
    settings,
    "rivivu.defaultThinkingLevel",
    (stored) => (THINKING_LEVELS.includes(stored as never) ? (stored as string) : "max"),
    showToast,
  );
  const defaultModel = createSettingControl(settings, "rivivu.defaultModel", text, showToast);
  const [digestPrompt, setDigestPrompt] = createSignal("");
  createEffect(() => setDigestPrompt(auxText(aux.config(), "ttsDigest", "systemPrompt")));

  onMount(() => {
    void settings.loadSettings();
    void catalogue.load();
    void aux.reload();
    onCleanup(
      hub.subscribeGlobal((event) => {
        if (event.type !== "config.updated") return;
        void catalogue.load(true);
        void aux.reload();
      }),
    );
  });

  const voice = () =>
    resolveAuxVoiceSelection(text(settings.getSetting("tts.voice")), auxText(aux.config(), "tts", "voice"));
  const setVoice = async (id: string) => {
    if (await aux.put({ tts: { voice: id || null } }))
      await settings
        .putSetting("tts.voice", id || "default", { strict: true })
        .catch((error) => showToast(failureText(error), "error"));
  };

  return (
    <div class="tond-settings-personal">
      <SettingsSection
        title={t("settings.personal.personaTitle")}
        actions={
          <SmallButton title={t("settings.personal.reanswerTip")} onClick={() => home.persona.reopen()}>
            {t("settings.personal.reanswer")}
          </SmallButton>
        }
      >
        <p class="tond-settings-tip">{t("settings.personal.personaTip")}</p>
        <SettingsCard>
          <SettingsRow label={t("settings.personal.identity")} tip={t("settings.personal.identityTip")}>
            <SettingsDropdown
              options={[
                { value: "", label: "—" },
                ...PERSONA_ROLES.map((id) => ({ value: id as string, label: t(`persona.role.${id}`) })),
              ]}
              value={role.value()}
              ariaLabel={t("settings.personal.identity")}
              onChange={(next) =>
                void role.set(next).then((done) => {
                  if (done) showToast(t("settings.personal.saved"), "success");
                })
              }
            />
          </SettingsRow>
          <PersonaField
            path="persona.industry"
            label={t("settings.personal.industry")}
            placeholder={t("settings.personal.industryPlaceholder")}
          />
          <PersonaField
            path="persona.hobbies"
            label={t("settings.personal.hobbies")}
            placeholder={t("settings.personal.hobbiesPlaceholder")}
          />
          <PersonaField
            path="persona.focus"
            label={t("settings.personal.focus")}
            placeholder={t("settings.personal.focusPlaceholder")}
          />
        </SettingsCard>
      </SettingsSection>

      <SettingsSection title={t("settings.personal.modelTitle")}>
        <SettingsCard>
          <SettingsRow label={t("settings.personal.defaultModel")} tip={t("settings.personal.defaultModelTip")}>
            <ModelPicker
              providers={catalogue.providers()}
              models={catalogue.models()}
              selected={readDefaultModel(defaultModel.value(), catalogue.models())}
              onSelect={(model) => void defaultModel.set(`${model.providerId}/${model.modelId}`)}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.personal.defaultThinking")} tip={t("settings.personal.defaultThinkingTip")}>
            <SettingsDropdown
              options={THINKING_LEVELS.map((level) => ({ value: level as string, label: level }))}
              value={thinking.value()}
              ariaLabel={t("settings.personal.defaultThinking")}
              onChange={(level) => void thinking.set(level)}
            />
          </SettingsRow>
        </SettingsCard>
      </SettingsSection>

      <SettingsSection title={t("settings.personal.auxTitle")}>
        <Show when={aux.load().kind !== "loading"} fallback={<SettingsLoading />}>
          <Show
            when={aux.load().kind === "ready"}
            fallback={
              <SettingsError
                message={`${t("settings.loadFailed")}：${(aux.load() as { message?: string }).message ?? ""}`}
                onRetry={() => void aux.reload()}
              />
            }
          >
            <SettingsCard>
              <AuxSelect
                label={t("settings.personal.auxModel")}
                tip={t("settings.personal.auxModelTip")}
                options={aux.catalog().auxModels}
                value={auxText(aux.config(), "model")}
                onChange={(id) => void aux.put({ model: id || null })}
              />
              <AuxSelect
                label={t("settings.personal.asrModel")}
                tip={t("settings.personal.asrModelTip")}
                options={aux.catalog().asrModels}
                value={auxText(aux.config(), "asr", "model")}
                onChange={(id) => void aux.put({ asr: { model: id || null } })}
              />
              <AuxSelect
                label={t("settings.personal.auxTtsModel")}
                tip={t("settings.personal.auxTtsModelTip")}
                options={aux.catalog().ttsModels}
                value={auxText(aux.config(), "tts", "model")}
                onChange={(id) => void aux.put({ tts: { model: id || null } })}
              />
              <AuxSelect
                label={t("settings.personal.ttsVoice")}
                tip={t("settings.personal.ttsVoiceTip")}
                options={aux.catalog().voices}
                value={voice()}
                onChange={(id) => void setVoice(id)}
              />
            </SettingsCard>
          </Show>
        </Show>
      </SettingsSection>

      <SettingsSection title={t("settings.personal.ttsTitle")}>
        <SettingsCard>
          <label class="tond-home-insights-prompt">
            <span>{t("settings.personal.ttsDigestPrompt")}</span>
            <span class="tond-settings-row-tip">{t("settings.personal.ttsDigestPromptTip")}</span>
            <textarea
              class="tond-settings-input"
              rows={3}
              placeholder={t("settings.personal.ttsDigestExpandHint")}
              value={digestPrompt()}
              onInput={(event) => setDigestPrompt(event.currentTarget.value)}
              onBlur={(event) => {
                const next = promptOrNull(event.currentTarget.value);
                if ((next ?? "") === auxText(aux.config(), "ttsDigest", "systemPrompt")) return;
                void putNarration({ systemPrompt: next }).then((done) => {
                  if (done) showToast(t("settings.personal.ttsDigestSaved"), "success");
                });
              }}
            />
          </label>
          <SettingsRow label={t("settings.personal.ttsDigestScope")} tip={t("settings.personal.ttsDigestScopeTip")}>
            <SettingsDropdown
              options={[
                { value: "last", label: t("settings.personal.ttsDigestScopeLast") },
                { value: "recent2", label: t("settings.personal.ttsDigestScopeRecent2") },
                { value: "all", label: t("settings.personal.ttsDigestScopeAll") },
              ]}
              value={auxText(aux.config(), "ttsDigest", "contextScope") || "last"}
              ariaLabel={t("settings.personal.ttsDigestScope")}
              onChange={(contextScope) => void putNarration({ contextScope })}
            />
          </SettingsRow>
        </SettingsCard>
      </SettingsSection>

      <Show when={aux.load().kind === "ready"}>
        <HomeInsights aux={aux} onSaved={() => activity.invalidateRecommendations()} />
      </Show>
    </div>
  );
}
