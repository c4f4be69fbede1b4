import ChevronDown from "lucide-solid/icons/chevron-down";
import ChevronRight from "lucide-solid/icons/chevron-right";
import { For, Show, createMemo, createSignal, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { useSettings } from "../settingsStore";
import { CredentialPool } from "../credentials/CredentialPool";
import { useProviderSections } from "../providerSectionStores";
import { SettingsError, SettingsLoading, SettingsSection, SettingsTag, SmallButton, StatusDot } from "../widgets";
import { AdditionalModelsDialog } from "./AdditionalModelsDialog";
import { CustomProviderForm } from "./CustomProviderForm";
import { SubagentModels } from "./SubagentModels";
import {
  type Provider,
  authBadges,
  formatContextLimit,
  groupProviders,
  hasCredentialPanel,
  modelTableProviders,
  searchOthers,
} from "./providerRules";
import "./providers.css";

const PLATFORM_FALLBACK_NAME = "Vask AI";

export default function ProvidersSection() {
  const sections = useProviderSections();
  const store = sections.providers;
  onMount(() => onCleanup(store.open()));
  const groups = createMemo(() => groupProviders(store.providers));

  return (
    <div class="tond-settings-providers">
      <Show
        when={store.state() !== "error"}
        fallback={
          <SettingsError
            message={`${t("settings.loadFailed")}：${store.error()}`}
            onRetry={() => void store.reload()}
          />
        }
      >
        <Show when={store.state() === "ready"} fallback={<SettingsLoading />}>
          <PlatformCard provider={groups().platform} />
          <SettingsSection title={t("settings.providers.topTitle")}>
            <div class="tond-provider-legend">{t("settings.providers.topLegend")}</div>
            <Show
              when={groups().popular.length > 0}
              fallback={<div class="tond-provider-empty">{t("settings.empty")}</div>}
            >
              <For each={groups().popular}>{(provider) => <ProviderRow provider={provider} />}</For>
            </Show>
          </SettingsSection>
          <MoreProviders others={groups().others} />
          <CustomProviders custom={groups().custom} />
          <ModelTable />
          <SubagentModels />
        </Show>
      </Show>
    </div>
  );
}

function PlatformCard(props: { provider: Provider | undefined }) {
  const settings = useSettings();
  const sections = useProviderSections();
  const user = () => {
    const value = settings.getSetting<{ email?: unknown; avatar?: unknown }>("rivivu.user");
    return {
      email: typeof value?.email === "string" ? value.email : "",
      avatar: typeof value?.avatar === "string" ? value.avatar : "",
    };
  };
  const connected = () => props.provider?.connected === true;
  return (
    <div class="tond-provider-platform" data-testid="platform-provider">
      <div class="tond-provider-platform-head">
        <StatusDot on={connected()} />
        <span class="tond-provider-name">{props.provider?.name || PLATFORM_FALLBACK_NAME}</span>
        <SettingsTag accent={connected()}>
          {connected() ? t("settings.providers.connected") : t("settings.providers.notConnected")}
        </SettingsTag>
      </div>
      <Show when={connected() && user().email}>
        <div class="tond-provider-platform-user">
          <Show when={user().avatar}>
            <img class="tond-provider-avatar" src={sections.avatarUrl(user().avatar)} alt="" />
          </Show>
          <span>{user().email}</span>
        </div>
      </Show>
      <div class="tond-provider-note">{t("settings.providers.rivivuManagedNote")}</div>
    </div>
  );
}

function AuthBadges(props: { provider: Provider }) {
  const badges = () => authBadges(props.provider);
  return (
    <>
      <Show when={badges().oauth}>
        <SettingsTag accent={badges().oauthLit}>{t("settings.providers.authOAuth")}</SettingsTag>
      </Show>
      <Show when={badges().apiKey}>
        <SettingsTag accent={badges().apiKeyLit}>{t("settings.providers.authApiKey")}</SettingsTag>
      </Show>
    </>
  );
}

/** A provider's row; `open`/`onToggle` given means the panel is controlled by the list (one open at a time). */
function ProviderRow(props: { provider: Provider; compact?: boolean; open?: boolean; onToggle?: () => void }) {
  const { providers } = useProviderSections();
  const [ownOpen, setOwnOpen] = createSignal(false);
  const open = () => (props.onToggle ? props.open === true : ownOpen());
  const toggle = () => (props.onToggle ? props.onToggle() : setOwnOpen(!ownOpen()));
  return (
    <div
      class="tond-provider-row"
      classList={{ "tond-provider-row--compact": !!props.compact }}
      data-provider={props.provider.id}
    >
      <div class="tond-provider-row-head">
        <Show when={hasCredentialPanel(props.provider)}>
          <button
            type="button"
            class="tond-provider-chevron"
            aria-expanded={open()}
            title={t("settings.providers.poolExpandTip")}
            onClick={toggle}
          >
            {open() ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          </button>
        </Show>
        <StatusDot on={props.provider.connected} />
        <span class="tond-provider-name">{props.provider.name}</span>
        <span class="tond-provider-id" title={props.provider.id}>
          {props.provider.id}
        </span>
        <AuthBadges provider={props.provider} />
        <span class="tond-provider-spacer" />
        <Show when={props.provider.connected}>
          <AdditionalModelsButton provider={props.provider} />
          <SmallButton onClick={() => void providers.disconnect(props.provider.id)}>
            {t("common.disconnect")}
          </SmallButton>
        </Show>
      </div>
      <Show when={open() && hasCredentialPanel(props.provider)}>
        <CredentialPool provider={props.provider} onChanged={() => void providers.reload()} />
      </Show>
    </div>
  );
}

/** Opens the provider's additional-models dialog. */
function AdditionalModelsButton(props: { provider: Provider }) {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <SmallButton onClick={() => setOpen(true)}>{t("settings.additionalModels.title")}</SmallButton>
      <Show when={open()}>
        <AdditionalModelsDialog provider={props.provider} onClose={() => setOpen(false)} />
      </Show>
    </>
  );
}

function MoreProviders(props: { others: Provider[] }) {
  const [expanded, setExpanded] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [openId, setOpenId] = createSignal<string>();
  const shown = createMemo(() => searchOthers(props.others, query()));
  return (
    <SettingsSection
      title={t("providers.addMore")}
      actions={
        <SmallButton onClick={() => setExpanded(!expanded())}>
          {expanded() ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </SmallButton>
      }
    >
      <Show when={expanded()}>
        <input
          class="tond-settings-input tond-provider-search"
          type="search"
          value={query()}
          placeholder={t("settings.providers.searchPlaceholder")}
          aria-label={t("settings.providers.searchPlaceholder")}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <For each={shown()}>
          {(provider) => (
            <ProviderRow
              provider={provider}
              compact
              open={openId() === provider.id}
              onToggle={() => setOpenId(openId() === provider.id ? undefined : provider.id)}
            />
          )}
        </For>
        <div class="tond-provider-note">{t("settings.providers.registryFootnote")}</div>
      </Show>
    </SettingsSection>
  );
}

function CustomProviders(props: { custom: Provider[] }) {
  const { providers, client, toast } = useProviderSections();
  const [formOpen, setFormOpen] = createSignal(false);
  const [refreshing, setRefreshing] = createSignal<string>();
  const modelCount = (provider: Provider) =>
    providers.models.filter((m) => m.providerId === provider.id).length || (provider.models?.length ?? 0);
  const refresh = async (provider: Provider) => {
    setRefreshing(provider.id);
    try {
      const answer = (await client.refreshProviderModels(provider.id)) as { added?: unknown } | undefined;
      const added = typeof answer?.added === "number" ? answer.added : 0;
      toast(
        added > 0
          ? t("settings.providers.customRefreshDone", { count: added })
          : t("settings.providers.customRefreshNone"),
        added > 0 ? "success" : "info",
      );
      await providers.reload();
    } catch (error) {
      toast(String((error as Error)?.message ?? error), "error");
    } finally {
      setRefreshing(undefined);
    }
  };
  return (
    <SettingsSection
      title={t("settings.providers.customListTitle")}
      actions={<SmallButton onClick={() => setFormOpen(!formOpen())}>{t("providers.addCustom")}</SmallButton>}
    >
      <div class="tond-provider-legend">{t("settings.providers.customSubtitle")}</div>
      <For each={props.custom}>
        {(provider) => (
          <div class="tond-provider-row" data-provider={provider.id}>
            <div class="tond-provider-row-head">
              <StatusDot on={provider.connected} />
              <span class="tond-provider-name">{provider.name}</span>
              <span class="tond-provider-id" title={provider.id}>
                {provider.id}
              </span>
              <SettingsTag>{t("settings.providers.modelCount", { count: modelCount(provider) })}</SettingsTag>
              <span class="tond-provider-spacer" />
              <AdditionalModelsButton provider={provider} />
              <SmallButton busy={refreshing() === provider.id} onClick={() => void refresh(provider)}>
                {t("settings.providers.customRefresh")}
              </SmallButton>
              <SmallButton variant="danger" onClick={() => void providers.disconnect(provider.id)}>
                {t("common.delete")}
              </SmallButton>
            </div>
          </div>
        )}
      </For>
      <Show when={formOpen()}>
        <CustomProviderForm onClose={() => setFormOpen(false)} />
      </Show>
    </SettingsSection>
  );
}

function ModelTable() {
  const { providers, toast } = useProviderSections();
  const [busy, setBusy] = createSignal(false);
  const [collapsed, setCollapsed] = createSignal<ReadonlySet<string>>(new Set());
  const groups = createMemo(() => modelTableProviders(providers.providers));
  const refresh = async () => {
    setBusy(true);
    try {
      await providers.refreshCatalog();
      toast(t("settings.providers.refreshModelsDone"), "success");
    } catch (error) {
      toast(
        t("settings.providers.refreshModelsFailed", { message: String((error as Error)?.message ?? error) }),
        "error",
      );
    } finally {
      setBusy(false);
    }
  };
  const toggle = (id: string) => {
    const next = new Set(collapsed());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setCollapsed(next);
  };
  return (
    <SettingsSection
      title={t("settings.providers.modelsTitle")}
      actions={
        <SmallButton busy={busy()} title={t("settings.providers.refreshModelsHint")} onClick={() => void refresh()}>
          {busy() ? t("settings.providers.refreshingModels") : t("settings.providers.refreshModels")}
        </SmallButton>
      }
    >
      <div class="tond-model-table">
        <For each={groups()}>
          {(provider) => {
            const models = () => providers.models.filter((m) => m.providerId === provider.id);
            return (
              <div class="tond-model-group" data-provider={provider.id}>
                <button type="button" class="tond-model-group-head" onClick={() => toggle(provider.id)}>
                  {collapsed().has(provider.id) ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
                  <span class="tond-provider-name">{provider.name}</span>
                  <SettingsTag>{t("settings.providers.modelCount", { count: models().length })}</SettingsTag>
                </button>
                <Show when={!collapsed().has(provider.id)}>
                  <Show
                    when={models().length > 0}
                    fallback={<div class="tond-provider-empty">{t("settings.providers.modelsEmpty")}</div>}
                  >
                    <For each={models()}>
                      {(model) => (
                        <div class="tond-model-row" data-model={model.ref}>
                          <span class="tond-model-label">{model.label ?? model.modelId}</span>
                          <span class="tond-model-ref">{model.ref}</span>
                          <span class="tond-model-tags">
                            <Show when={model.capabilities.vision}>
                              <SettingsTag>{t("model.vision")}</SettingsTag>
                            </Show>
                            <Show when={(model.capabilities.reasoningLevels?.length ?? 0) > 0}>
                              <SettingsTag>
                                {t("settings.providers.reasoningCount", {
                                  count: model.capabilities.reasoningLevels!.length,
                                })}
                              </SettingsTag>
                            </Show>
                          </span>
                          <span class="tond-model-context">{formatContextLimit(model.capabilities.contextLimit)}</span>
                        </div>
                      )}
                    </For>
                  </Show>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
    </SettingsSection>
  );
}
