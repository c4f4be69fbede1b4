import { For, Show, createSignal } from "solid-js";
import { createStore } from "solid-js/store";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { useProviderSections } from "../providerSectionStores";
import { SettingsDropdown, SettingsTextInput, SmallButton } from "../widgets";
import {
  CUSTOM_API_TYPES,
  type CustomApiType,
  customProviderRequest,
  emptyCustomForm,
  kimiCompatWarning,
  previewRequest,
} from "./providerRules";

interface Fetched {
  ids: string[];
  checked: ReadonlySet<string>;
}

/** The form that adds an OpenAI- or Anthropic-compatible provider; its key field is masked. */
export function CustomProviderForm(props: { onClose: () => void }) {
  const { client, providers, toast } = useProviderSections();
  const [form, setForm] = createStore(emptyCustomForm());
  const [advanced, setAdvanced] = createSignal(false);
  const [fetching, setFetching] = createSignal(false);
  const [fetched, setFetched] = createSignal<Fetched>();
  const [fetchError, setFetchError] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  const [error, setError] = createSignal("");

  const fetchModels = async () => {
    const request = previewRequest(form);
    if (!request) return setFetchError(t("settings.providers.customFetchInvalid"));
    setFetchError("");
    setFetching(true);
    try {
      const answer = await client.previewProviderModels(request);
      const ids = (isRecord(answer) && Array.isArray(answer.models) ? answer.models : []).flatMap((m) =>
        isRecord(m) && typeof m.id === "string" ? [m.id] : [],
      );
      if (ids.length === 0) {
        setFetched(undefined);
        setFetchError(t("settings.providers.customFetchEmpty"));
      } else setFetched({ ids, checked: new Set(ids) });
    } catch (failure) {
      setFetchError(String((failure as Error)?.message ?? failure));
    } finally {
      setFetching(false);
    }
  };

  const check = (id: string, on: boolean) => {
    const current = fetched();
    if (!current) return;
    const checked = new Set(current.checked);
    if (on) checked.add(id);
    else checked.delete(id);
    setFetched({ ...current, checked });
  };

  const save = async () => {
    const request = customProviderRequest(form);
    if (!request) return setError(t("settings.providers.customInvalid"));
    setError("");
    setSaving(true);
    try {
      await client.addCustomProvider(request);
      toast(t("settings.providers.customSaved"), "success");
      setForm(emptyCustomForm());
      setFetched(undefined);
      setAdvanced(false);
      props.onClose();
      await providers.reload();
    } catch (failure) {
      setError(String((failure as Error)?.message ?? failure));
    } finally {
      setSaving(false);
    }
  };

  const typeOptions = CUSTOM_API_TYPES.map((value) => ({
    value,
    label: t(`settings.providers.customApiType.${value}`),
  }));

  return (
    <div class="tond-custom-form" data-testid="custom-provider-form">
      <label class="tond-custom-field">
        <span>{t("settings.providers.customName")}</span>
        <SettingsTextInput
          value={form.name}
          placeholder={t("settings.providers.customNamePlaceholder")}
          onInput={(v) => setForm("name", v)}
        />
      </label>
      <label class="tond-custom-field">
        <span>{t("settings.providers.customApiTypeLabel")}</span>
        <SettingsDropdown<CustomApiType>
          options={typeOptions}
          value={form.api}
          onChange={(v) => setForm("api", v)}
          ariaLabel={t("settings.providers.customApiTypeLabel")}
        />
      </label>
      <label class="tond-custom-field">
        <span>{t("settings.providers.customBaseUrlLabel")}</span>
        <SettingsTextInput
          value={form.baseUrl}
          mono
          placeholder={t("settings.providers.customBaseUrlPlaceholder")}
          onInput={(v) => setForm("baseUrl", v)}
        />
      </label>
      <Show when={kimiCompatWarning(form.baseUrl)}>
        <div class="tond-custom-warning" role="note">
          {t("settings.providers.kimiCompatWarn")}
        </div>
      </Show>
      <label class="tond-custom-field">
        <span>{t("settings.providers.customApiKeyLabel")}</span>
        <SettingsTextInput
          type="password"
          value={form.apiKey}
          mono
          placeholder={t("settings.providers.customApiKey")}
          onInput={(v) => setForm("apiKey", v)}
        />
      </label>
      <label class="tond-custom-field">
        <span>{t("settings.providers.customModelsLabel")}</span>
        <SettingsTextInput
          value={form.modelIds}
          mono
          placeholder={t("settings.providers.customModels")}
          onInput={(v) => setForm("modelIds", v)}
        />
        <SmallButton busy={fetching()} onClick={() => void fetchModels()}>
          {fetching() ? t("settings.providers.customFetching") : t("settings.providers.customFetchModels")}
        </SmallButton>
      </label>
      <Show when={fetchError()}>
        <div class="tond-custom-error">{fetchError()}</div>
      </Show>
      <Show when={fetched()}>
        {(list) => (
          <div class="tond-custom-fetched">
            <div class="tond-custom-fetched-head">
              <span>{t("settings.providers.customFetchedTitle")}</span>
              <SmallButton onClick={() => setFetched({ ...list(), checked: new Set(list().ids) })}>
                {t("settings.providers.customFetchSelectAll")}
              </SmallButton>
              <SmallButton onClick={() => setFetched({ ...list(), checked: new Set<string>() })}>
                {t("settings.providers.customFetchSelectNone")}
              </SmallButton>
            </div>
            <For each={list().ids}>
              {(id) => (
                <label class="tond-custom-fetched-item">
                  <input
                    type="checkbox"
                    checked={list().checked.has(id)}
                    onChange={(e) => check(id, e.currentTarget.checked)}
                  />
                  <span>{id}</span>
                </label>
              )}
            </For>
            <SmallButton
              variant="primary"
              onClick={() => {
                setForm(
                  "modelIds",
                  list()
                    .ids.filter((id) => list().checked.has(id))
                    .join(", "),
                );
                setFetched(undefined);
              }}
            >
              {t("settings.providers.customFetchApply")}
            </SmallButton>
          </div>
        )}
      </Show>
      <button type="button" class="tond-custom-advanced-toggle" onClick={() => setAdvanced(!advanced())}>
        {t("settings.providers.customAdvanced")}
      </button>
      <Show when={advanced()}>
        <div class="tond-custom-advanced">
          <div class="tond-provider-note">{t(`settings.providers.customAuthHint.${form.api}`)}</div>
          <div class="tond-custom-field">
            <span>{t("settings.providers.customHeadersLabel")}</span>
            <For each={form.headers}>
              {(row, index) => (
                <div class="tond-custom-header-row">
                  <SettingsTextInput
                    value={row.key}
                    placeholder={t("settings.providers.customHeaderKey")}
                    onInput={(v) => setForm("headers", index(), "key", v)}
                  />
                  <SettingsTextInput
                    value={row.value}
                    placeholder={t("settings.providers.customHeaderValue")}
                    onInput={(v) => setForm("headers", index(), "value", v)}
                  />
                  <SmallButton onClick={() => setForm("headers", (rows) => rows.filter((_, i) => i !== index()))}>
                    {t("common.delete")}
                  </SmallButton>
                </div>
              )}
            </For>
            <SmallButton onClick={() => setForm("headers", (rows) => [...rows, { key: "", value: "" }])}>
              {t("settings.providers.customHeaderAdd")}
            </SmallButton>
          </div>
          <label class="tond-custom-field">
            <span>{t("settings.providers.customModelsPathLabel")}</span>
            <SettingsTextInput
              value={form.modelsPath}
              mono
              placeholder="/v1/models"
              onInput={(v) => setForm("modelsPath", v)}
            />
          </label>
          <label class="tond-custom-field">
            <span>{t("settings.providers.customTimeoutLabel")}</span>
            <SettingsTextInput value={form.timeout} placeholder="15" onInput={(v) => setForm("timeout", v)} />
          </label>
        </div>
      </Show>
      <Show when={error()}>
        <div class="tond-custom-error" role="alert">
          {error()}
        </div>
      </Show>
      <div class="tond-custom-actions">
        <SmallButton onClick={() => props.onClose()}>{t("common.cancel")}</SmallButton>
        <SmallButton variant="primary" busy={saving()} onClick={() => void save()}>
          {t("common.save")}
        </SmallButton>
      </div>
    </div>
  );
}
