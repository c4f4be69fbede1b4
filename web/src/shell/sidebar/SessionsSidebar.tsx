import { type JSX, Show, onCleanup, onMount } from "solid-js";
import { useAuthIssue } from "../../auth/AuthGuard";
import { detectWindowPlatform } from "../../chrome/platform";
import { t } from "../../i18n";
import { showToast } from "../../ui/toast";
import { shortcutLabel } from "../shortcuts";
import { AccountRow, type OfferedUpdate } from "./AccountRow";
import { MemoryBell } from "./MemoryBell";
import { usePendingInteractions, useSessionsListSources, useSidebarStores } from "./SidebarStoresProvider";
import { badgeText } from "./unreadBadge";
import { SessionList } from "./SessionList";
import { useSessionsList } from "./sessionsListStore";
import { startSessionsListSync } from "./sessionsListSync";
import "./sidebar.css";

export interface SessionsSidebarProps {
  /** The agent area's navigation (its in-memory router). */
  navigate(path: string): void;
  /** Extra rows under the list (the frame's own controls), if any. */
  footer?: JSX.Element;
  /** Signing out, offered in the account popover; the auth guard's `logoutEverywhere` when not given. */
  signOut?(): void;
  /** The desktop update on offer, for the update button. */
  offeredUpdate?: () => OfferedUpdate | null;
}

const platform = () =>
  detectWindowPlatform(navigator.platform ?? "", navigator.userAgent ?? "") === "macos" ? "macos" : "other";
const withShortcut = (text: string, id: string) => `${text} · ${shortcutLabel(id, platform())}`;

export function SessionsSidebar(props: SessionsSidebarProps) {
  const list = useSessionsList();
  const pending = usePendingInteractions();
  const sources = useSessionsListSources();
  const stores = useSidebarStores();
  const signOut =
    props.signOut ??
    (() => {
      const auth = useAuthIssue();
      return () => void auth.logoutEverywhere();
    })();
  let search!: HTMLInputElement;

  const openHome = () => {
    window.dispatchEvent(new CustomEvent("vask:exit-preview-fullscreen"));
    props.navigate("/");
    window.dispatchEvent(new CustomEvent("vask:newSessionViewOpened"));
  };

  const openMessages = () => {
    if (!stores.friendIdentity.owner()) return void showToast(t("nav.messagesLoginRequired"), "info");
    window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: {} }));
  };

  onMount(() => {
    onCleanup(startSessionsListSync(list, pending, sources));
    onCleanup(stores.unreadBadge.subscribe());
    const focusSearch = () => {
      search.focus();
      search.select();
    };
    window.addEventListener("vask:focus-session-search", focusSearch);
    onCleanup(() => window.removeEventListener("vask:focus-session-search", focusSearch));
  });

  return (
    <div class="vask-sessions-sidebar">
      <div class="vask-sidebar-brand" data-vask-drag-region>
        {t("nav.brand")}
      </div>
      <div class="vask-sidebar-actions">
        <button
          type="button"
          class="vask-sidebar-new"
          title={withShortcut(t("nav.newSession"), "session.new")}
          onClick={openHome}
        >
          {t("nav.newSession")}
        </button>
        <button
          type="button"
          class="vask-sidebar-nav"
          data-nav="apps"
          onClick={() => window.dispatchEvent(new CustomEvent("vask:open-apps", { detail: {} }))}
        >
          {t("nav.apps")}
        </button>
        <button
          type="button"
          class="vask-sidebar-favorites"
          title="收藏应用"
          aria-label="收藏应用"
          onClick={() => window.dispatchEvent(new CustomEvent("vask:open-favorites"))}
        >
          ☆
        </button>
        <button type="button" class="vask-sidebar-nav" data-nav="messages" onClick={openMessages}>
          {t("nav.messages")}
          <Show when={stores.unreadBadge.count() > 0}>
            <span class="vask-badge">{badgeText(stores.unreadBadge.count())}</span>
          </Show>
        </button>
      </div>
      <input
        ref={search}
        class="vask-sidebar-search"
        type="search"
        placeholder={t("nav.searchPlaceholder")}
        title={withShortcut(t("nav.searchPlaceholder"), "session.search")}
        aria-label={t("nav.searchPlaceholder")}
        value={list.query()}
        onInput={(event) => list.search(event.currentTarget.value)}
      />
      <SessionList
        pending={pending}
        onNewSessionIn={(path) =>
          void list
            .switchWorkspace(path)
            .then(openHome, (error) => showToast(error instanceof Error ? error.message : String(error), "error"))
        }
      />
      {props.footer}
      <MemoryBell invites={stores.memoryInvites} />
      <AccountRow
        account={stores.account}
        openLink={stores.openLink}
        offeredUpdate={props.offeredUpdate}
        onIdentityChange={stores.friendIdentity.onChange}
        signOut={signOut}
      />
    </div>
  );
}
