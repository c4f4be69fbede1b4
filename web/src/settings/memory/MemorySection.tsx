import { For, Match, Show, Switch, createSignal, onMount } from "solid-js";
import { t, textOf } from "../../i18n";
import { useProviderSections } from "../providerSectionStores";
import {
  SettingsCard,
  SettingsDropdown,
  SettingsError,
  SettingsLoading,
  SettingsRow,
  SettingsSection,
  SettingsSegmented,
  SettingsSwitch,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import { BanksPanel } from "./BanksPanel";
import { createConfirmation } from "./memoryRules";
import { KNOBS, type MemoryConfig, valueAt } from "./memoryStore";
import "./memory.css";

const BACKENDS = ["off", "local", "mnemopi", "hindsight"] as const;
const SCOPINGS = ["global", "per-project", "per-project-tagged"] as const;
/** Fields that hold keys or tokens: masked, never autocompleted. */
const SECRET_FIELDS = new Set(["mnemopi.embeddingApiKey", "mnemopi.llmApiKey", "hindsight.apiToken"]);
const KNOB_PLACEHOLDERS: Record<(typeof KNOBS)[number], string> = {
  maxRolloutAgeDays: "30",
  minRolloutIdleHours: "12",
  maxRolloutsPerStartup: "64",
  summaryInjectionTokenLimit: "5000",
};

/** Configuration keys whose label key is named differently. */
const LABEL_NAMES: Record<string, string> = { mentalModelsEnabled: "mentalModels" };

const fieldLabel = (path: string) => {
  const [group, key] = path.split(".");
  const name = LABEL_NAMES[key] ?? key;
  const prefix =
    group === "mnemopi" ? "settings.memory.mn." : group === "hindsight" ? "settings.memory.hs." : "settings.memory.";
  return { label: textOf(prefix + name), tip: textOf(`${prefix}${name}Tip`) };
};

export default function MemorySection() {
  const { memory } = useProviderSections();
  onMount(() => void memory.load());
  return (
    <div class="tond-settings-memory">
      <Switch>
        <Match when={memory.state() === "error"}>
          <SettingsError
            message={`${t("settings.loadFailed")}：${memory.error()}`}
            onRetry={() => void memory.load()}
          />
        </Match>
        <Match when={memory.state() === "loading" || !memory.config()}>
          <SettingsLoading />
        </Match>
        <Match when={memory.config()}>
          <MemoryContent />
        </Match>
      </Switch>
    </div>
  );
}

function MemoryContent() {
  const { memory } = useProviderSections();
  const get = (path: string) => valueAt(memory.config(), path);
  const bool = (path: string, fallback: boolean) =>
    typeof get(path) === "boolean" ? (get(path) as boolean) : fallback;
  const text = (path: string, fallback: string) =>
    typeof get(path) === "string" && get(path) ? (get(path) as string) : fallback;
  const backend = () => text("backend", "off") as (typeof BACKENDS)[number];
  const cloud = () => ({
    reachable: get("cloud.reachable") === true,
    managed: get("cloud.managed") === true,
    tokenExpired: get("cloud.tokenExpired") === true,
  });
  const models = () => {
    const list = get("memoryLlm.available");
    return (Array.isArray(list) ? list : []).flatMap((m) =>
      m && typeof m.id === "string" ? [{ value: m.id as string, label: String(m.label ?? m.id) }] : [],
    );
  };

  return (
    <>
      <SettingsSection title={t("settings.memory.generalTitle")}>
        <Show when={cloud().reachable && !cloud().managed && backend() !== "hindsight"}>
          <div class="tond-memory-banner" role="note">
            <div>
              <strong>{t("settings.memory.hs.cloudBannerTitle")}</strong>
              <div class="tond-provider-note">{t("settings.memory.hs.cloudBannerTip")}</div>
            </div>
            <SmallButton variant="primary" onClick={() => void memory.change({ cloud: true })}>
              {t("settings.memory.hs.cloudConnect")}
            </SmallButton>
          </div>
        </Show>
        <SettingsCard>
          <SettingsRow label={t("settings.memory.backendTitle")} tip={t("settings.memory.backendTip")}>
            <SettingsSegmented
              options={BACKENDS.map((id) => ({ value: id, label: t(`settings.memory.backend.${id}`) }))}
              value={backend()}
              onChange={(id) => void memory.change({ backend: id })}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.memory.modelTitle")} tip={t("settings.memory.modelTip")}>
            <SettingsDropdown
              options={models()}
              value={text("memoryLlm.model", "deepseek-v4-pro")}
              onChange={(id) => void memory.change({ memoryLlmModel: id })}
              ariaLabel={t("settings.memory.modelTitle")}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.memory.autolearnTitle")} tip={t("settings.memory.autolearnTip")}>
            <SettingsSwitch
              checked={bool("autolearn.enabled", false)}
              title={t("settings.memory.autolearnTitle")}
              onChange={(enabled) => void memory.change({ autolearn: { enabled } })}
            />
          </SettingsRow>
          <Show when={bool("autolearn.enabled", false)}>
            <SettingsRow label={t("settings.memory.autolearnAuto")} tip={t("settings.memory.autolearnAutoTip")}>
              <SettingsSwitch
                checked={bool("autolearn.autoContinue", false)}
                title={t("settings.memory.autolearnAuto")}
                onChange={(autoContinue) => void memory.change({ autolearn: { autoContinue } })}
              />
            </SettingsRow>
          </Show>
        </SettingsCard>
      </SettingsSection>
      <Switch>
        <Match when={backend() === "local"}>
          <LocalSummary />
        </Match>
        <Match when={backend() === "mnemopi"}>
          <VectorStore bool={bool} text={text} />
        </Match>
        <Match when={backend() === "hindsight"}>
          <RemoteServer bool={bool} text={text} cloud={cloud()} />
        </Match>
      </Switch>
    </>
  );
}

/** A text field saved when it loses focus; a field saved while a PUT runs is sent after it. */
function MemoryField(props: {
  path: string;
  options?: () => { extra?: MemoryConfig; always?: boolean };
  placeholder?: string;
}) {
  const { memory } = useProviderSections();
  const { label, tip } = fieldLabel(props.path);
  return (
    <SettingsRow label={label} tip={tip}>
      <SettingsTextInput
        value={memory.field(props.path)}
        type={SECRET_FIELDS.has(props.path) ? "password" : "text"}
        mono
        placeholder={props.placeholder}
        ariaLabel={label}
        onFocus={() => memory.focusField(props.path)}
        onInput={(value) => memory.setField(props.path, value)}
        onBlur={() => void memory.blurField(props.path, props.options?.())}
      />
    </SettingsRow>
  );
}

function LocalSummary() {
  const { memory, clock, client, toast } = useProviderSections();
  const confirm = createConfirmation(clock);
  const status = () =>
    valueAt(memory.config(), "status") as
      { built?: unknown; lastBuildAt?: unknown; summaryChars?: unknown } | undefined;
  const clear = async () => {
    if (!confirm.press()) return;
    try {
      await client.clearMemory();
      toast(t("settings.memory.clearDone"), "success");
      await memory.load();
    } catch (error) {
      toast(String((error as Error)?.message ?? error), "error");
    }
  };
  return (
    <>
      <SettingsSection title={t("settings.memory.knobsTitle")}>
        <div class="tond-provider-note">{t("settings.memory.knobsTip")}</div>
        <SettingsCard>
          <For each={KNOBS}>
            {(knob) => <MemoryField path={`knobs.${knob}`} placeholder={KNOB_PLACEHOLDERS[knob]} />}
          </For>
        </SettingsCard>
      </SettingsSection>
      <SettingsSection
        title={t("settings.memory.statusTitle")}
        actions={<SmallButton onClick={() => void memory.load()}>{t("common.refresh")}</SmallButton>}
      >
        <SettingsCard>
          <div class="tond-memory-status">
            <span>
              {status()?.built === true ? t("settings.memory.statusBuilt") : t("settings.memory.statusEmpty")}
            </span>
            <Show when={typeof status()?.lastBuildAt === "number"}>
              <span>
                {t("settings.memory.lastBuildAt")} {new Date(status()!.lastBuildAt as number).toLocaleString()}
              </span>
            </Show>
            <Show when={typeof status()?.summaryChars === "number"}>
              <span>{t("settings.memory.summaryChars", { count: status()!.summaryChars as number })}</span>
            </Show>
            <span class="tond-provider-spacer" />
            <SmallButton variant="danger" onClick={() => void clear()}>
              {confirm.armed() ? t("settings.memory.clearConfirm") : t("settings.memory.clear")}
            </SmallButton>
          </div>
        </SettingsCard>
      </SettingsSection>
    </>
  );
}

type Reader = {
  bool: (path: string, fallback: boolean) => boolean;
  text: (path: string, fallback: string) => string;
};

function Toggle(props: { path: string; fallback: boolean; reader: Reader }) {
  const { memory } = useProviderSections();
  const { label, tip } = fieldLabel(props.path);
  const [group, name] = props.path.split(".");
  return (
    <SettingsRow label={label} tip={tip}>
      <SettingsSwitch
        checked={props.reader.bool(props.path, props.fallback)}
        title={label}
        onChange={(value) => void memory.change({ [group]: { [name]: value } })}
      />
    </SettingsRow>
  );
}

function Select(props: {
  path: string;
  options: readonly { value: string; label: string }[];
  fallback: string;
  reader: Reader;
  labelKey?: string;
}) {
  const { memory } = useProviderSections();
  const { label, tip } = fieldLabel(props.labelKey ?? props.path);
  const [group, name] = props.path.split(".");
  return (
    <SettingsRow label={label} tip={tip}>
      <SettingsDropdown
        options={props.options}
        value={props.reader.text(props.path, props.fallback)}
        onChange={(value) => void memory.change({ [group]: { [name]: value } })}
        ariaLabel={label}
      />
    </SettingsRow>
  );
}

const scopingOptions = () => SCOPINGS.map((id) => ({ value: id, label: t(`settings.memory.scoping.${id}`) }));

function VectorStore(props: Reader) {
  const [advanced, setAdvanced] = createSignal(false);
  const reader: Reader = props;
  return (
    <SettingsSection title={t("settings.memory.mn.sectionTitle")}>
      <div class="tond-provider-note">{t("settings.memory.mn.sectionTip")}</div>
      <SettingsCard>
        <Select path="mnemopi.scoping" options={scopingOptions()} fallback="per-project" reader={reader} />
        <Select
          path="mnemopi.embeddingVariant"
          options={(["en", "multilingual"] as const).map((v) => ({
            value: v,
            label: t(`settings.memory.mn.variant.${v}`),
          }))}
          fallback="en"
          reader={reader}
        />
        <Toggle path="mnemopi.autoRecall" fallback={true} reader={reader} />
        <Toggle path="mnemopi.autoRetain" fallback={true} reader={reader} />
        <Select
          path="mnemopi.llmMode"
          options={(["none", "smol", "remote"] as const).map((v) => ({
            value: v,
            label: t(`settings.memory.mn.llmMode.${v}`),
          }))}
          fallback="smol"
          reader={reader}
        />
        <Show when={props.text("mnemopi.llmMode", "smol") === "remote"}>
          <MemoryField path="mnemopi.llmBaseUrl" />
          <MemoryField path="mnemopi.llmApiKey" />
          <MemoryField path="mnemopi.llmModel" />
        </Show>
      </SettingsCard>
      <SmallButton onClick={() => setAdvanced(!advanced())}>
        {advanced() ? t("settings.memory.hideAdvanced") : t("settings.memory.showAdvanced")}
      </SmallButton>
      <Show when={advanced()}>
        <SettingsCard>
          <MemoryField path="mnemopi.dbPath" />
          <MemoryField path="mnemopi.bank" />
          <Toggle path="mnemopi.polyphonicRecall" fallback={false} reader={reader} />
          <Toggle path="mnemopi.enhancedRecall" fallback={false} reader={reader} />
          <Toggle path="mnemopi.proactiveLinking" fallback={false} reader={reader} />
          <Toggle path="mnemopi.noEmbeddings" fallback={false} reader={reader} />
          <MemoryField path="mnemopi.embeddingModel" />
          <MemoryField path="mnemopi.embeddingApiUrl" />
          <MemoryField path="mnemopi.embeddingApiKey" />
        </SettingsCard>
      </Show>
    </SettingsSection>
  );
}

function RemoteServer(props: Reader & { cloud: { managed: boolean; tokenExpired: boolean } }) {
  const { memory, client, toast, copy } = useProviderSections();
  const reader: Reader = props;
  const [advanced, setAdvanced] = createSignal(false);
  const [deployOpen, setDeployOpen] = createSignal(false);
  const [migrating, setMigrating] = createSignal(false);
  const scoping = () => props.text("hindsight.scoping", "per-project-tagged");
  const [customBank, setCustomBank] = createSignal(false);
  const writeBank = () => (scoping() === "per-project" && !customBank() ? "workspace" : "custom");

  const migrate = async () => {
    if (migrating()) return;
    setMigrating(true);
    try {
      const answer = (await client.migrateMemory()) as { migrated?: number; skipped?: number; failed?: number };
      const failed = answer?.failed ?? 0;
      toast(
        t("settings.memory.hs.migrateDone", { count: answer?.migrated ?? 0, skipped: answer?.skipped ?? 0, failed }),
        failed > 0 ? "warning" : "success",
      );
    } catch (error) {
      toast(String((error as Error)?.message ?? error), "error");
    } finally {
      setMigrating(false);
    }
  };
  const copyPrompt = async () =>
    (await copy(t("settings.memory.hs.deployPrompt")))
      ? toast(t("settings.memory.hs.deployCopied"), "success")
      : toast(t("settings.memory.hs.deployCopyFailed"), "error");

  const advancedOptions = () => (
    <>
      <SmallButton onClick={() => setAdvanced(!advanced())}>
        {advanced() ? t("settings.memory.hideAdvanced") : t("settings.memory.showAdvanced")}
      </SmallButton>
      <Show when={advanced()}>
        <SettingsCard>
          <Select path="hindsight.scoping" options={scopingOptions()} fallback="per-project-tagged" reader={reader} />
          <MemoryField path="hindsight.bankId" />
          <Select
            path="hindsight.retainMode"
            options={[
              { value: "full-session", label: t("settings.memory.hs.retainMode.full") },
              { value: "last-turn", label: t("settings.memory.hs.retainMode.lastTurn") },
            ]}
            fallback="full-session"
            reader={reader}
          />
          <Toggle path="hindsight.mentalModelsEnabled" fallback={true} reader={reader} />
          <Toggle path="hindsight.mentalModelAutoSeed" fallback={true} reader={reader} />
        </SettingsCard>
      </Show>
    </>
  );

  return (
    <SettingsSection title={t("settings.memory.hs.sectionTitle")}>
      <div class="tond-provider-note">{t("settings.memory.hs.sectionTip")}</div>
      <SettingsCard>
        <SettingsRow label={t("settings.memory.hs.sourceTitle")} tip={t("settings.memory.hs.sourceTip")}>
          <SettingsSegmented
            options={[
              { value: "cloud", label: t("settings.memory.hs.source.cloud") },
              { value: "custom", label: t("settings.memory.hs.source.custom") },
            ]}
            value={props.cloud.managed ? "cloud" : "custom"}
            onChange={(source) =>
              void memory.change(source === "cloud" ? { cloud: true } : { hindsight: { apiUrl: null, apiToken: null } })
            }
          />
        </SettingsRow>
      </SettingsCard>
      <Show
        when={props.cloud.managed}
        fallback={
          <>
            <SettingsCard>
              <MemoryField path="hindsight.apiUrl" />
              <MemoryField path="hindsight.apiToken" />
              <SettingsRow label={t("settings.memory.hs.banks.scope")} tip={t("settings.memory.hs.banks.scopeTip")}>
                <SettingsSegmented
                  options={[
                    { value: "workspace", label: t("settings.memory.hs.banks.scopeWorkspace") },
                    { value: "custom", label: t("settings.memory.hs.banks.scopeCustom") },
                  ]}
                  value={writeBank()}
                  onChange={(choice) => {
                    setCustomBank(choice === "custom");
                    void memory.change(
                      choice === "workspace"
                        ? { hindsight: { scoping: "per-project", bankId: null } }
                        : { hindsight: { scoping: "global" } },
                    );
                  }}
                />
              </SettingsRow>
              <Show when={writeBank() === "custom"}>
                <MemoryField
                  path="hindsight.bankId"
                  placeholder={t("settings.memory.hs.banks.bankIdPlaceholder")}
                  options={() => ({ extra: { scoping: "global" }, always: scoping() === "per-project" })}
                />
              </Show>
              <Toggle path="hindsight.autoRecall" fallback={true} reader={reader} />
              <Toggle path="hindsight.autoRetain" fallback={true} reader={reader} />
            </SettingsCard>
            <SmallButton onClick={() => setDeployOpen(!deployOpen())}>
              {t("settings.memory.hs.deployTitle")}
            </SmallButton>
            <Show when={deployOpen()}>
              <div class="tond-memory-deploy">
                <p>{t("settings.memory.hs.deployPrompt")}</p>
                <SmallButton onClick={() => void copyPrompt()}>{t("settings.memory.hs.deployCopy")}</SmallButton>
              </div>
            </Show>
            {advancedOptions()}
          </>
        }
      >
        <Show
          when={!props.cloud.tokenExpired}
          fallback={
            <div class="tond-memory-banner tond-memory-banner--warn" role="alert">
              <strong>{t("settings.memory.hs.cloudExpired")}</strong>
              <span>{t("settings.memory.hs.cloudExpiredTip")}</span>
            </div>
          }
        >
          <div class="tond-memory-banner">
            <div>
              <strong>{t("settings.memory.hs.cloudManaged")}</strong>
              <div class="tond-provider-note">{t("settings.memory.hs.cloudManagedTip")}</div>
            </div>
            <SmallButton busy={migrating()} onClick={() => void migrate()}>
              {t("settings.memory.hs.migrate")}
            </SmallButton>
          </div>
        </Show>
        <SettingsCard>
          <Toggle path="hindsight.autoRecall" fallback={true} reader={reader} />
          <Toggle path="hindsight.autoRetain" fallback={true} reader={reader} />
        </SettingsCard>
        <BanksPanel />
        {advancedOptions()}
      </Show>
    </SettingsSection>
  );
}
