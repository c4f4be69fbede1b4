import { For, Match, Show, Switch, createSignal, onCleanup, onMount } from "solid-js";
import { docsSiteUrl, releaseSiteUrl } from "../../account/sites";
import { t } from "../../i18n";
import { DropdownButton } from "../../ui/Dropdown";
import { showToast } from "../../ui/toast";
import type { AccountStore } from "./accountStore";

/** What the desktop updater offers, if anything. */
export interface OfferedUpdate {
  version: string;
  installing?: boolean;
}

const dispatch = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

export function AccountRow(props: {
  account: AccountStore;
  openLink(url: string): void;
  offeredUpdate?: () => OfferedUpdate | null;
  onIdentityChange(listener: () => void): () => void;
  signOut(): void;
}) {
  const account = props.account;
  // An avatar that cannot load (offline, gone) shows the initial instead of a broken image.
  const [brokenAvatar, setBrokenAvatar] = createSignal<string>();
  const [assistantOpen, setAssistantOpen] = createSignal(false);

  onMount(() => {
    void account.loadProfile();
    const onDisplay = (event: Event) => account.mergeDisplay((event as CustomEvent).detail);
    window.addEventListener("vask:profile-display-updated", onDisplay);
    const stop = props.onIdentityChange(() => void account.loadProfile());
    onCleanup(() => {
      stop();
      window.removeEventListener("vask:profile-display-updated", onDisplay);
    });
  });

  const toggleAssistant = () => {
    const next = !assistantOpen();
    setAssistantOpen(next);
    if (next) void account.loadAssistantApps().catch(() => undefined);
  };

  const update = () => {
    const offered = props.offeredUpdate?.();
    return offered && !offered.installing ? offered : null;
  };

  return (
    <div class="vask-sidebar-footer">
      <Show when={update()}>
        {(offered) => (
          <button
            type="button"
            class="vask-sidebar-update"
            title={t("nav.updateTo", { version: offered().version })}
            onClick={() => dispatch("vask:desktop-update-install-requested")}
          >
            {t("nav.updateTo", { version: offered().version })}
          </button>
        )}
      </Show>
      <DropdownButton
        placement="top"
        class="vask-account"
        panelClass="vask-account-popover"
        buttonClass="vask-account-row"
        face={
          <>
            <span class="vask-account-avatar">
              <Show when={account.avatar() && account.avatar() !== brokenAvatar()} fallback={account.initial()}>
                <img src={account.avatar()} alt="" onError={() => setBrokenAvatar(account.avatar())} />
              </Show>
            </span>
            <span class="vask-account-name">{account.displayName() || t("nav.profile")}</span>
          </>
        }
      >
        {(close) => (
          <div class="vask-account-menu" role="menu">
            <button type="button" role="menuitem" onClick={() => (close(), dispatch("vask:open-profile"))}>
              {t("nav.profile")}
            </button>
            <button type="button" role="menuitem" aria-expanded={assistantOpen()} onClick={toggleAssistant}>
              {t("nav.assistant")}
            </button>
            <Show when={assistantOpen()}>
              <div class="vask-assistant-apps">
                <Switch>
                  <Match when={account.assistantApps() === null}>
                    <div class="vask-assistant-note">{t("nav.assistantLoading")}</div>
                  </Match>
                  <Match when={account.assistantApps()?.length === 0}>
                    <div class="vask-assistant-note">{t("nav.assistantEmpty")}</div>
                  </Match>
                  <Match when={account.assistantApps()}>
                    {(apps) => (
                      <For each={apps()}>
                        {(app, index) => (
                          <button
                            type="button"
                            role="menuitem"
                            class="vask-assistant-app"
                            data-app-id={app.entry.id}
                            onClick={() => {
                              close();
                              account
                                .openAssistant(app)
                                .catch(() =>
                                  showToast(
                                    t(app.installed ? "nav.assistantOpenFailed" : "nav.assistantInstallFailed"),
                                    "error",
                                  ),
                                );
                            }}
                          >
                            <span class={`vask-assistant-icon vask-gradient-${index() % 6}`}>
                              <Show when={app.entry.iconUrl} fallback={(app.entry.name || "?").charAt(0).toUpperCase()}>
                                <img src={app.entry.iconUrl} alt="" />
                              </Show>
                            </span>
                            {app.entry.name}
                          </button>
                        )}
                      </For>
                    )}
                  </Match>
                </Switch>
              </div>
            </Show>
            <button
              type="button"
              role="menuitem"
              title={t("nav.exploreVaskHint")}
              onClick={() => (close(), props.openLink(releaseSiteUrl()))}
            >
              {t("nav.exploreVask")}
            </button>
            <button
              type="button"
              role="menuitem"
              title={t("nav.vaskDocsHint")}
              onClick={() => (close(), props.openLink(docsSiteUrl()))}
            >
              {t("nav.vaskDocs")}
            </button>
            <button type="button" role="menuitem" onClick={() => (close(), dispatch("vask:open-settings", {}))}>
              {t("nav.settings")}
            </button>
            <button type="button" role="menuitem" class="vask-sign-out" onClick={() => (close(), props.signOut())}>
              {t("common.logout")}
            </button>
          </div>
        )}
      </DropdownButton>
    </div>
  );
}
