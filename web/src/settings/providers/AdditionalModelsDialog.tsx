import { For, Show, createSignal, onMount } from "solid-js";
import { createStore } from "solid-js/store";
import { t, type TextKey } from "../../i18n";
import { isRecord } from "../../shared/json";
import { DialogFrame } from "../../ui/dialogs";
import { useProviderSections } from "../providerSectionStores";
import {
  SettingsDropdown,
  SettingsError,
  SettingsLoading,
  SettingsSwitch,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import { type AdditionalModelForm, type Provider, additionalModelRequest } from "./providerRules";

interface Template {
  modelId: string;
  label: string;
}
interface Configured {
  id: string;
  efforts: string[];
}

function decode(answer: unknown): { templates: Template[]; models: Configured[] } {
  const raw = isRecord(answer) ? answer : {};
  const templates = (Array.isArray(raw.templates) ? raw.templates : []).flatMap((m) =>
    isRecord(m) && typeof m.modelId === "string"
      ? [{ modelId: m.modelId, label: typeof m.label === "string" && m.label ? m.label : m.modelId }]
      : [],
  );
  const models = (Array.isArray(raw.models) ? raw.models : []).flatMap((m) =>
    isRecord(m) && typeof m.id === "string"
      ? [
          {
            id: m.id,
            efforts:
              isRecord(m.thinking) && Array.isArray(m.thinking.efforts)
                ? m.thinking.efforts.filter((e): e is string => typeof e === "string")
                : [],
          },
        ]
      : [],
  );
  return { templates, models };
}

const emptyForm = (templateModelId = ""): AdditionalModelForm => ({
  modelId: "",
  label: "",
  templateModelId,
  contextWindow: "",
  maxTokens: "",
  reasoning: false,
  vision: false,
});

/** Models a provider's catalog lacks, each following a reference model's abilities. */
export function AdditionalModelsDialog(props: { provider: Provider; onClose: () => void }) {
  const { client, providers, toast } = useProviderSections();
  const [state, setState] = createSignal<"loading" | "ready" | "error">("loading");
  const [data, setData] = createSignal<{ templates: Template[]; models: Configured[] }>({ templates: [], models: [] });
  const [form, setForm] = createStore(emptyForm());
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal("");
  const id = () => props.provider.id;

  const load = async () => {
    setState("loading");
    try {
      const next = decode(await client.listAdditionalModels(id()));
      setData(next);
      setForm("templateModelId", next.templates[0]?.modelId ?? "");
      setState("ready");
    } catch (failure) {
      setError(String((failure as Error)?.message ?? failure) || t("settings.additionalModels.loadFailed"));
      setState("error");
    }
  };
  onMount(() => void load());

  /** Runs a change, then reloads the section and closes; failures stay in the dialog. */
  const run = async (change: () => Promise<unknown>, done: TextKey) => {
    setBusy(true);
    setError("");
    try {
      await change();
      toast(t(done), "success");
      await providers.reload();
      props.onClose();
    } catch (failure) {
      setError(String((failure as Error)?.message ?? failure));
    } finally {
      setBusy(false);
    }
  };

  const save = () => {
    const request = additionalModelRequest(form);
    if ("invalid" in request) {
      setError(
        request.invalid === "template"
          ? t("settings.additionalModels.missingTemplate")
          : `${t("settings.additionalModels.id")} / ${t("settings.additionalModels.advanced")}`,
      );
      return;
    }
    void run(() => client.addAdditionalModel(id(), request.body), "settings.additionalModels.saved");
  };

  return (
    <DialogFrame
      title={`${t("settings.additionalModels.title")} · ${props.provider.name}`}
      onClose={() => !busy() && props.onClose()}
    >
      <div class="tond-additional" data-testid="additional-models">
        <div class="tond-provider-note">{t("settings.additionalModels.hint")}</div>
        <Show when={state() !== "error"} fallback={<SettingsError message={error()} onRetry={() => void load()} />}>
          <Show when={state() === "ready"} fallback={<SettingsLoading />}>
            <div class="tond-pool-title">{t("settings.additionalModels.configured")}</div>
            <Show
              when={data().models.length > 0}
              fallback={<div class="tond-provider-empty">{t("settings.additionalModels.empty")}</div>}
            >
              <For each={data().models}>
                {(model) => (
                  <div class="tond-additional-row" data-model={model.id}>
                    <span class="tond-pool-mono">{model.id}</span>
                    <span class="tond-provider-note">{model.efforts.join(" / ")}</span>
                    <span class="tond-provider-spacer" />
                    <SmallButton
                      disabled={busy() || !form.templateModelId}
                      onClick={() =>
                        void run(
                          () => client.applyAdditionalModelReference(id(), model.id, form.templateModelId),
                          "settings.additionalModels.referenceApplied",
                        )
                      }
                    >
                      {t("settings.additionalModels.applyReference", { model: form.templateModelId })}
                    </SmallButton>
                    <SmallButton
                      variant="danger"
                      disabled={busy()}
                      onClick={() =>
                        window.confirm(t("settings.additionalModels.removeConfirm")) &&
                        void run(
                          () => client.removeAdditionalModel(id(), model.id),
                          "settings.additionalModels.removed",
                        )
                      }
                    >
                      {t("common.delete")}
                    </SmallButton>
                  </div>
                )}
              </For>
            </Show>
            <div class="tond-pool-title">{t("settings.additionalModels.add")}</div>
            <label class="tond-custom-field">
              <span>{t("settings.additionalModels.id")}</span>
              <SettingsTextInput value={form.modelId} mono onInput={(v) => setForm("modelId", v)} />
            </label>
            <label class="tond-custom-field">
              <span>{t("settings.additionalModels.label")}</span>
              <SettingsTextInput value={form.label} onInput={(v) => setForm("label", v)} />
            </label>
            <label class="tond-custom-field">
              <span>{t("settings.additionalModels.template")}</span>
              <Show
                when={data().templates.length > 0}
                fallback={<span class="tond-custom-error">{t("settings.additionalModels.missingTemplate")}</span>}
              >
                <SettingsDropdown
                  options={data().templates.map((m) => ({ value: m.modelId, label: m.label }))}
                  value={form.templateModelId}
                  onChange={(v) => setForm("templateModelId", v)}
                  ariaLabel={t("settings.additionalModels.template")}
                />
              </Show>
            </label>
            <div class="tond-provider-note">
              {t("settings.additionalModels.advanced")} · {t("settings.additionalModels.capabilityHint")}
            </div>
            <div class="tond-custom-header-row">
              <SettingsTextInput
                value={form.contextWindow}
                placeholder="128000"
                ariaLabel={t("settings.additionalModels.context")}
                onInput={(v) => setForm("contextWindow", v)}
              />
              <SettingsTextInput
                value={form.maxTokens}
                placeholder="16384"
                ariaLabel={t("settings.additionalModels.output")}
                onInput={(v) => setForm("maxTokens", v)}
              />
              <span>{t("settings.additionalModels.reasoning")}</span>
              <SettingsSwitch checked={form.reasoning} onChange={(v) => setForm("reasoning", v)} />
              <span>{t("settings.additionalModels.vision")}</span>
              <SettingsSwitch checked={form.vision} onChange={(v) => setForm("vision", v)} />
            </div>
            <Show when={error()}>
              <div class="tond-custom-error" role="alert">
                {error()}
              </div>
            </Show>
            <div class="tond-custom-actions">
              <SmallButton onClick={() => !busy() && props.onClose()}>{t("common.close")}</SmallButton>
              <SmallButton variant="primary" busy={busy()} onClick={save}>
                {t("common.save")}
              </SmallButton>
            </div>
          </Show>
        </Show>
      </div>
    </DialogFrame>
  );
}
