import Plus from "lucide-solid/icons/plus";
import Trash from "lucide-solid/icons/trash";
import { For, Show, createSignal, onMount } from "solid-js";
import { t } from "../../i18n";
import { DialogFrame } from "../../ui/dialogs";
import { showToast } from "../../ui/toast";
import { useSettingsPageServices } from "../settingsPageServices";
import {
  OpenFolderButton,
  SettingsCard,
  SettingsRow,
  SettingsSection,
  SettingsSegmented,
  SettingsSwitch,
  SettingsTag,
  SettingsTextInput,
  SmallButton,
  StatusDot,
} from "../widgets";
import { type McpDraft, type McpStore, commandLine, createMcpStore, serverFromDraft } from "./mcpServers";
import { LoadedList } from "./LoadedList";
import "./agentEnv.css";

export const MCP_CONFIG_FILE = "~/.tond/rud-agent/mcp.json";
export const MCP_CONFIG_FOLDER = "~/.tond/rud-agent";

const EMPTY_DRAFT: McpDraft = { name: "", transport: "stdio", command: "", args: "", url: "", env: "" };

function AddServerDialog(props: { store: McpStore; onClose: () => void }) {
  const [draft, setDraft] = createSignal<McpDraft>({ ...EMPTY_DRAFT });
  const [error, setError] = createSignal("");
  const edit = (patch: Partial<McpDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const submit = async () => {
    const checked = serverFromDraft(draft(), props.store.servers());
    if (!checked.ok) {
      setError(t(checked.reason === "invalid" ? "settings.mcp.invalid" : "settings.mcp.duplicate"));
      return;
    }
    setError("");
    if (await props.store.add(checked.server)) {
      setDraft({ ...EMPTY_DRAFT });
      props.onClose();
    }
  };
  return (
    <DialogFrame title={t("settings.mcp.addTitle")} onClose={props.onClose}>
      <div class="tond-mcp-dialog">
        <label>
          <span>{t("settings.mcp.name")}</span>
          <SettingsTextInput value={draft().name} onInput={(name) => edit({ name })} />
        </label>
        <label>
          <span>{t("settings.mcp.transport")}</span>
          <SettingsSegmented
            options={[
              { value: "stdio", label: "stdio" },
              { value: "http", label: "http" },
            ]}
            value={draft().transport}
            onChange={(transport) => edit({ transport })}
          />
        </label>
        <Show
          when={draft().transport === "stdio"}
          fallback={
            <label>
              <span>{t("settings.mcp.url")}</span>
              <SettingsTextInput value={draft().url} mono placeholder="https://" onInput={(url) => edit({ url })} />
            </label>
          }
        >
          <label>
            <span>{t("settings.mcp.command")}</span>
            <SettingsTextInput value={draft().command} mono onInput={(command) => edit({ command })} />
          </label>
          <label>
            <span>{t("settings.mcp.args")}</span>
            <SettingsTextInput value={draft().args} mono onInput={(args) => edit({ args })} />
          </label>
        </Show>
        <label>
          <span>{t("settings.mcp.env")}</span>
          <textarea
            class="tond-settings-input tond-settings-input--mono"
            rows={3}
            spellcheck={false}
            placeholder="KEY=value"
            value={draft().env}
            onInput={(event) => edit({ env: event.currentTarget.value })}
          />
        </label>
        <Show when={error()}>
          <p class="tond-install-error" role="alert">
            {error()}
          </p>
        </Show>
        <div class="tond-dialog-actions">
          <SmallButton onClick={props.onClose}>{t("common.cancel")}</SmallButton>
          <SmallButton variant="primary" busy={props.store.busy()} onClick={() => void submit()}>
            {t("common.add")}
          </SmallButton>
        </div>
      </div>
    </DialogFrame>
  );
}

export default function McpSection() {
  const services = useSettingsPageServices();
  const store = createMcpStore({
    client: services.engine,
    toast: showToast,
    duplicateText: () => t("settings.mcp.duplicate"),
  });
  const [adding, setAdding] = createSignal(false);
  onMount(() => void store.load());
  return (
    <SettingsSection
      title={t("settings.nav.mcp")}
      actions={
        <SmallButton onClick={() => setAdding(true)}>
          <Plus size={12} aria-hidden="true" />
          {t("settings.mcp.add")}
        </SmallButton>
      }
    >
      <SettingsCard>
        <SettingsRow label={t("settings.mcp.configPath")} tip={t("settings.mcp.configPathTip")}>
          <code class="tond-env-code">{MCP_CONFIG_FILE}</code>
          <OpenFolderButton path={MCP_CONFIG_FOLDER} />
        </SettingsRow>
      </SettingsCard>
      <LoadedList
        state={store.state()}
        count={store.servers().length}
        reload={() => void store.load()}
        empty={
          <>
            <p>{t("settings.mcp.empty")}</p>
          </>
        }
      >
        <SettingsCard>
          <For each={store.servers()}>
            {(server) => (
              <div class="tond-env-row" data-name={server.name}>
                <div class="tond-env-main">
                  <div class="tond-env-title">
                    <StatusDot on={server.status === "connected"} title={server.status} />
                    <span class="tond-env-name">{server.name}</span>
                    <SettingsTag>{server.transport}</SettingsTag>
                    <SettingsTag>
                      {server.level === "user" ? t("settings.mcp.levelUser") : t("settings.mcp.levelProject")}
                    </SettingsTag>
                  </div>
                  <code class="tond-env-code">{server.url ?? commandLine(server)}</code>
                  <Show when={server.env && Object.keys(server.env).length > 0}>
                    <div class="tond-env-desc">
                      {t("settings.mcp.envCount", { count: Object.keys(server.env ?? {}).length })}
                    </div>
                  </Show>
                </div>
                <SettingsSwitch
                  checked={server.enabled !== false}
                  title={server.name}
                  disabled={store.busy()}
                  onChange={(next) => void store.setEnabled(server.name, next)}
                />
                <button
                  type="button"
                  class="tond-settings-btn tond-mcp-delete"
                  aria-label={t("common.delete")}
                  title={t("common.delete")}
                  disabled={store.busy()}
                  onClick={() => void store.remove(server.name)}
                >
                  <Trash size={12} aria-hidden="true" />
                </button>
              </div>
            )}
          </For>
        </SettingsCard>
      </LoadedList>
      <Show when={adding()}>
        <AddServerDialog store={store} onClose={() => setAdding(false)} />
      </Show>
    </SettingsSection>
  );
}
