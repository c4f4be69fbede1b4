import { type JSX, Show, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { createStoreContext } from "../../shared/storeContext";
import { showToast } from "../../ui/toast";
import { AccountRow, type OfferedUpdate } from "./AccountRow";
import { MemoryBell } from "./MemoryBell";
import type { PendingInteractionIndex } from "./pendingInteractions";
import { useSidebarStores } from "./SidebarStoresProvider";
import { badgeText } from "./unreadBadge";
import { SessionList } from "./SessionList";
import { useSessionsList } from "./sessionsListStore";
import { type SessionsListSources, startSessionsListSync } from "./sessionsListSync";
import "./sidebar.css";

export const [PendingInteractionsProvider, usePendingInteractions] =
  createStoreContext<PendingInteractionIndex>("usePendingInteractions");

/** What the sidebar follows while mounted; the page wires it to the event hub and the stores. */
export const [SessionsListSourcesProvider, useSessionsListSources] =
  createStoreContext<SessionsListSources>("useSessionsListSources");

export interface SessionsSidebarProps {
  /** The agent area's navigation (its in-memory router). */
  navigate(path: string): void;
  /** Extra rows under the list (the frame's own controls), if any. */
  footer?: JSX.Element;
  /** The desktop update on offer, for the update button. */
  offeredUpdate?: () => OfferedUpdate | null;
}

/** Ctrl+N (Cmd+N on macOS): a new session, unless something else took the key already. */
function isNewSessionKey(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || event.repeat || event.isComposing || event.keyCode === 229) return false;
  const mac = /Mac/i.test(navigator.platform);
  const mod = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  return mod && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "n";
}

export function SessionsSidebar(props: SessionsSidebarProps) {
  const list = useSessionsList();
  const pending = usePendingInteractions();
  const sources = useSessionsListSources();
  const stores = useSidebarStores();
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
    const onKey = (event: KeyboardEvent) => {
      if (!isNewSessionKey(event)) return;
      event.preventDefault();
      openHome();
    };
    window.addEventListener("vask:focus-session-search", focusSearch);
    window.addEventListener("keydown", onKey);
    onCleanup(() => {
      window.removeEventListener("vask:focus-session-search", focusSearch);
      window.removeEventListener("keydown", onKey);
    });
  });

  return (
    <div class="vask-sessions-sidebar">
      <div class="vask-sidebar-brand" data-vask-drag-region>
        {t("nav.brand")}
      </div>
      <div class="vask-sidebar-actions">
        <button type="button" class="vask-sidebar-new" title={`${t("nav.newSession")} · Ctrl+N`} onClick={openHome}>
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
        title={`${t("nav.searchPlaceholder")} · Ctrl+K`}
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
      />
    </div>
  );
}
