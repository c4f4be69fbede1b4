import { For, Match, Show, Switch, createMemo, createSignal, onMount } from "solid-js";
import { t, type TextKey } from "../../i18n";
import { createConfirmation } from "../memory/memoryRules";
import { useProviderSections } from "../providerSectionStores";
import { type Provider, authBadges } from "../providers/providerRules";
import { SettingsTag, SettingsTextInput, SmallButton, Spinner, StatusDot } from "../widgets";
import { type Account, type ApiKey, type RotationRecord, ApiKeyRefused } from "./credentialStore";
import { OAuthLogin } from "./OAuthDialog";
import "./credentials.css";

// A provider's credentials: its OAuth accounts, its API keys and the rotation history. Any change
// refreshes the pool and reloads the providers section through `onChanged`.

const two = (n: number) => String(n).padStart(2, "0");
export const monthDayTime = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
};
export const monthDay = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())}`;
};
const failure = (error: unknown) => String((error as Error)?.message ?? error);

export function CredentialPool(props: { provider: Provider; onChanged: () => void }) {
  const { credentials } = useProviderSections();
  const id = () => props.provider.id;
  const badges = () => authBadges(props.provider);
  const entry = () => credentials.of(id());
  const [tab, setTab] = createSignal<"oauth" | "keys">(
    badges().oauth && props.provider.connected && !badges().apiKeyLit ? "oauth" : badges().apiKey ? "keys" : "oauth",
  );
  const [historyOpen, setHistoryOpen] = createSignal(false);

  onMount(() => {
    if (badges().oauth) void credentials.loadAccounts(id());
    if (badges().apiKey) void credentials.loadPool(id());
    void credentials.loadRotation(id());
  });

  const changed = async () => {
    await credentials.refreshAll(id());
    void credentials.loadRotation(id());
    props.onChanged();
  };

  const serving = createMemo(() => {
    const pool = entry().pool;
    const key = pool?.keys.find((k) => k.id === pool.current);
    if (key) return key.preview;
    const account = entry().accounts?.accounts.find((a) => a.disabledCause === null);
    return account ? account.nickname || account.identityKey || `#${account.id}` : "";
  });

  return (
    <div class="tond-pool" data-testid="credential-pool" data-provider={id()}>
      <div class="tond-pool-head">
        <span class="tond-pool-title">{t("settings.providers.poolTitle")}</span>
        <Show when={entry().accounts}>
          {(a) => (
            <SettingsTag>
              {t("settings.providers.accountsTitle")} {a().accounts.length}
            </SettingsTag>
          )}
        </Show>
        <Show when={entry().pool}>
          {(p) => (
            <SettingsTag>
              {t("settings.providers.poolTabKeys")} {p().keys.length}
            </SettingsTag>
          )}
        </Show>
        <Show when={serving()}>
          <span class="tond-pool-current">
            {t("settings.providers.poolCurrent")}：<span class="tond-pool-mono">{serving()}</span>
          </span>
        </Show>
        <span class="tond-provider-spacer" />
        <button
          type="button"
          class="tond-pool-history-toggle"
          aria-expanded={historyOpen()}
          onClick={() => {
            const next = !historyOpen();
            setHistoryOpen(next);
            if (next) credentials.markRotationsSeen(id());
          }}
        >
          {t("settings.providers.rotationHistory")}
          <Show when={credentials.unseenRotations(id()) > 0}>
            <span class="tond-pool-badge">{credentials.unseenRotations(id())}</span>
          </Show>
        </button>
      </div>
      <Show when={historyOpen()}>
        <RotationHistory records={entry().rotation ?? []} />
      </Show>
      <Show when={badges().oauth && badges().apiKey}>
        <div class="tond-pool-tabs" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={tab() === "oauth"}
            classList={{ "tond-pool-tab--on": tab() === "oauth" }}
            class="tond-pool-tab"
            onClick={() => setTab("oauth")}
          >
            {t("settings.providers.poolTabOauth")}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab() === "keys"}
            classList={{ "tond-pool-tab--on": tab() === "keys" }}
            class="tond-pool-tab"
            onClick={() => setTab("keys")}
          >
            {t("settings.providers.poolTabKeys")}
          </button>
        </div>
      </Show>
      <Show when={badges().oauth && (tab() === "oauth" || !badges().apiKey)}>
        <AccountsView provider={props.provider} onChanged={() => void changed()} />
      </Show>
      <Show when={badges().apiKey && (tab() === "keys" || !badges().oauth)}>
        <KeysView provider={props.provider} onChanged={() => void changed()} />
      </Show>
    </div>
  );
}

function AccountsView(props: { provider: Provider; onChanged: () => void }) {
  const { credentials, client, clock, toast } = useProviderSections();
  const id = () => props.provider.id;
  const entry = () => credentials.of(id());
  const enabled = () => entry().accounts?.accounts.filter((a) => a.disabledCause === null) ?? [];
  const disabled = () => entry().accounts?.accounts.filter((a) => a.disabledCause !== null) ?? [];
  const keyServing = () =>
    authBadges(props.provider).apiKey && entry().pool !== undefined && credentials.servingSource(id()) === "key";
  const [armed, setArmed] = createSignal<{ account: string; action: "switch" | "signout" }>();
  const confirm = createConfirmation(clock);
  const [showDisabled, setShowDisabled] = createSignal(false);

  const press = async (account: Account, action: "switch" | "signout") => {
    const current = armed();
    if (!current || current.account !== account.id || current.action !== action) {
      confirm.disarm();
      confirm.press();
      setArmed({ account: account.id, action });
      return;
    }
    setArmed(undefined);
    confirm.disarm();
    try {
      if (action === "switch") {
        await client.setActiveProviderAccount(id(), account.id);
        toast(t("settings.providers.accountSwitched"), "success");
      } else {
        await client.disconnectProviderAccount(id(), account.id);
        toast(t("settings.providers.accountDisconnected"), "success");
      }
      props.onChanged();
    } catch (error) {
      toast(failure(error), "error");
    }
  };
  const isArmed = (account: Account, action: "switch" | "signout") =>
    confirm.armed() && armed()?.account === account.id && armed()?.action === action;

  const enable = async (account: Account) => {
    try {
      await client.enableProviderAccount(id(), account.id);
      toast(t("settings.providers.accountEnabled"), "success");
      props.onChanged();
    } catch (error) {
      toast(failure(error), "error");
    }
  };

  return (
    <div class="tond-pool-accounts">
      <Switch>
        <Match when={entry().accountsFailed && !entry().accounts}>
          <div class="tond-provider-empty">{t("settings.providers.accountsLoadFailed")}</div>
        </Match>
        <Match when={!entry().accounts}>
          <Spinner />
        </Match>
        <Match when={entry().accounts!.accounts.length === 0}>
          <div class="tond-provider-empty">{t("settings.providers.accountsEmpty")}</div>
        </Match>
        <Match when={true}>
          <Show when={!entry().accounts!.probed}>
            <div class="tond-provider-note">{t("settings.providers.accountsProbing")}</div>
          </Show>
          <Show when={keyServing()}>
            <div class="tond-provider-note">{t("settings.providers.keyServingNote")}</div>
          </Show>
          <For each={enabled()}>
            {(account, index) => {
              const isCurrent = () => index() === 0;
              return (
                <div class="tond-account" data-account={account.id}>
                  <div class="tond-account-head">
                    <span
                      class="tond-account-dot"
                      classList={{
                        "tond-account-dot--ok": account.ok === true,
                        "tond-account-dot--bad": account.ok === false,
                      }}
                    />
                    <span class="tond-account-name">{account.nickname || account.identityKey || `#${account.id}`}</span>
                    <Show when={isCurrent()}>
                      <SettingsTag accent={!keyServing()}>
                        {keyServing() ? t("settings.providers.accountStandby") : t("settings.providers.accountCurrent")}
                      </SettingsTag>
                    </Show>
                    <Show when={account.expiresAt}>
                      {(at) => (
                        <span class="tond-account-meta">
                          {t("settings.providers.accountExpires")} {monthDayTime(at())}
                        </span>
                      )}
                    </Show>
                    <span class="tond-provider-spacer" />
                    <Show when={!isCurrent() || keyServing()}>
                      <SmallButton
                        title={
                          keyServing()
                            ? t("settings.providers.accountSwitchBackTip")
                            : t("settings.providers.accountSwitchTip")
                        }
                        onClick={() => void press(account, "switch")}
                      >
                        {isArmed(account, "switch")
                          ? t("settings.providers.accountSwitchConfirm")
                          : t("settings.providers.accountSwitch")}
                      </SmallButton>
                    </Show>
                    <SmallButton variant="danger" onClick={() => void press(account, "signout")}>
                      {isArmed(account, "signout")
                        ? t("settings.providers.accountDisconnectConfirm")
                        : t("settings.providers.accountDisconnect")}
                    </SmallButton>
                  </div>
                  <Show when={account.reason}>
                    <div class="tond-account-warning">{account.reason}</div>
                  </Show>
                  <For each={account.limits}>
                    {(limit) => (
                      <div class="tond-account-limit">
                        <span>{limit.windowLabel || limit.label}</span>
                        <span>
                          {limit.used ?? 0} / {limit.limit}
                        </span>
                        <span class="tond-account-bar">
                          <span
                            class="tond-account-bar-fill"
                            classList={{
                              "tond-account-bar--exhausted": limit.status === "exhausted",
                              "tond-account-bar--warning": limit.status === "warning",
                            }}
                            style={{ width: `${limit.usedFraction * 100}%` }}
                          />
                        </span>
                        <Show when={typeof limit.resetsAt === "number"}>
                          <span class="tond-account-meta">
                            {t("settings.providers.accountReset")} {monthDayTime(limit.resetsAt as number)}
                          </span>
                        </Show>
                      </div>
                    )}
                  </For>
                </div>
              );
            }}
          </For>
          <Show when={disabled().length > 0}>
            <button type="button" class="tond-pool-history-toggle" onClick={() => setShowDisabled(!showDisabled())}>
              {t("settings.providers.accountsDisabled")} ({disabled().length})
            </button>
            <Show when={showDisabled()}>
              <For each={disabled()}>
                {(account) => (
                  <div class="tond-account tond-account--disabled" data-account={account.id}>
                    <span class="tond-account-name">{account.nickname || account.identityKey || `#${account.id}`}</span>
                    <span class="tond-account-warning">{account.disabledCause}</span>
                    <SmallButton onClick={() => void enable(account)}>
                      {t("settings.providers.accountEnable")}
                    </SmallButton>
                  </div>
                )}
              </For>
            </Show>
          </Show>
        </Match>
      </Switch>
      <OAuthLogin
        provider={props.provider}
        hasAccounts={(entry().accounts?.accounts.length ?? 0) > 0}
        onCompleted={props.onChanged}
      />
    </div>
  );
}

function KeysView(props: { provider: Provider; onChanged: () => void }) {
  const { credentials, client, clock, toast } = useProviderSections();
  const id = () => props.provider.id;
  const entry = () => credentials.of(id());
  const [label, setLabel] = createSignal("");
  const [key, setKey] = createSignal("");
  const [error, setError] = createSignal("");
  const [adding, setAdding] = createSignal(false);
  const [renaming, setRenaming] = createSignal<{ id: string; text: string }>();
  const [armedDelete, setArmedDelete] = createSignal<string>();
  const confirm = createConfirmation(clock);

  const add = async () => {
    setAdding(true);
    try {
      const { first } = await credentials.addKey(id(), label(), key());
      toast(t("settings.providers.apiKeySaved"), "success");
      setLabel("");
      setKey("");
      setError("");
      if (first) props.onChanged();
    } catch (failed) {
      setError(failed instanceof ApiKeyRefused ? t("settings.providers.apiKeyInvalid") : failure(failed));
    } finally {
      setAdding(false);
    }
  };
  const act = async (run: () => Promise<unknown>, done: TextKey, reload: boolean) => {
    try {
      await run();
      toast(t(done), "success");
      if (reload) props.onChanged();
      else await credentials.refreshAll(id());
    } catch (failed) {
      toast(failure(failed), "error");
    }
  };
  const remove = (k: ApiKey) => {
    if (armedDelete() !== k.id || !confirm.armed()) {
      confirm.disarm();
      confirm.press();
      setArmedDelete(k.id);
      return;
    }
    confirm.disarm();
    setArmedDelete(undefined);
    void act(() => client.removeApiKey(id(), k.id), "settings.providers.keyRemoved", k.isCurrent);
  };
  const rename = (k: ApiKey, text: string) => {
    setRenaming(undefined);
    if (text === k.label) return;
    void act(() => client.renameApiKey(id(), k.id, text), "settings.providers.keyRenamed", false);
  };

  return (
    <div class="tond-pool-keys">
      <Switch>
        <Match when={entry().keysFailed && !entry().pool}>
          <div class="tond-provider-empty">{t("settings.providers.keyLoadFailed")}</div>
        </Match>
        <Match when={!entry().pool}>
          <Spinner />
        </Match>
        <Match when={entry().pool!.keys.length === 0}>
          <div class="tond-provider-empty">{t("settings.providers.keyEmpty")}</div>
        </Match>
        <Match when={true}>
          <For each={entry().pool!.keys}>
            {(k) => (
              <div class="tond-key" data-key={k.id}>
                <StatusDot on={k.isCurrent} />
                <Show
                  when={renaming()?.id === k.id}
                  fallback={<span class="tond-key-label">{k.label || t("settings.providers.keyUnnamed")}</span>}
                >
                  <SettingsTextInput
                    value={renaming()!.text}
                    onInput={(text) => setRenaming({ id: k.id, text })}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") rename(k, e.currentTarget.value);
                      if (e.key === "Escape") setRenaming(undefined);
                    }}
                  />
                </Show>
                <span class="tond-pool-mono tond-key-preview">{k.preview}</span>
                <Show when={k.isCurrent}>
                  <SettingsTag accent>{t("settings.providers.accountCurrent")}</SettingsTag>
                </Show>
                <Show when={k.addedAt}>
                  {(at) => (
                    <span class="tond-account-meta">
                      {t("settings.providers.keyAddedAt")} {monthDay(at())}
                    </span>
                  )}
                </Show>
                <span class="tond-provider-spacer" />
                <Show when={!k.isCurrent}>
                  <SmallButton
                    onClick={() =>
                      void act(() => client.activateApiKey(id(), k.id), "settings.providers.keyActivated", true)
                    }
                  >
                    {t("settings.providers.keySetCurrent")}
                  </SmallButton>
                </Show>
                <SmallButton onClick={() => setRenaming({ id: k.id, text: k.label })}>
                  {t("settings.providers.keyRename")}
                </SmallButton>
                <SmallButton variant="danger" onClick={() => remove(k)}>
                  {armedDelete() === k.id && confirm.armed()
                    ? t("settings.providers.keyDeleteConfirm")
                    : t("settings.providers.keyDelete")}
                </SmallButton>
              </div>
            )}
          </For>
        </Match>
      </Switch>
      <div class="tond-key-add">
        <span class="tond-pool-title">{t("settings.providers.keyAddTitle")}</span>
        <SettingsTextInput
          value={label()}
          placeholder={t("settings.providers.keyLabelPlaceholder")}
          onInput={setLabel}
        />
        <SettingsTextInput
          type="password"
          mono
          value={key()}
          placeholder={t("settings.providers.apiKeyPlaceholder")}
          onInput={setKey}
        />
        <SmallButton variant="primary" busy={adding()} onClick={() => void add()}>
          {t("settings.providers.keyAdd")}
        </SmallButton>
        <div
          class="tond-provider-note"
          classList={{ "tond-custom-error": !!error() }}
          role={error() ? "alert" : undefined}
        >
          {error() || t("settings.providers.keyAddHint")}
        </div>
      </div>
    </div>
  );
}

function RotationHistory(props: { records: RotationRecord[] }) {
  const attempt = (r: RotationRecord) =>
    r.tried !== undefined && r.total !== undefined
      ? ` · ${t("settings.providers.rotationAttempt", { tried: r.tried, total: r.total })}`
      : "";
  const line = (r: RotationRecord): { text: string; tone: string } => {
    switch (r.outcome) {
      case "rotated":
        return {
          text: `${t("settings.providers.rotationOkRotated")}：${r.from ?? "?"} → ${r.to ?? "?"}${attempt(r)}`,
          tone: "ok",
        };
      case "exhausted":
        return {
          text: `${t("settings.providers.rotationOkExhausted")}${r.from ? `（${t("settings.providers.rotationFrom")} ${r.from}）` : ""}${attempt(r)}`,
          tone: "warn",
        };
      case "failed":
        return {
          text: `${t("settings.providers.rotationOkFailed")}${r.code ? `（${r.code}）` : ""}${attempt(r)}`,
          tone: "bad",
        };
      default:
        return { text: t("settings.providers.rotationOkNoPool"), tone: "" };
    }
  };
  return (
    <div class="tond-rotation">
      <Show
        when={props.records.length > 0}
        fallback={<div class="tond-provider-empty">{t("settings.providers.rotationHistoryEmpty")}</div>}
      >
        <For each={[...props.records].sort((a, b) => b.ts - a.ts)}>
          {(record) => (
            <div class={`tond-rotation-line tond-rotation--${line(record).tone}`}>
              <span class="tond-account-meta">{monthDayTime(record.ts)}</span> {line(record).text}
            </div>
          )}
        </For>
      </Show>
    </div>
  );
}
