import { Show, createEffect, createMemo, createResource, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { useSessionManager } from "../sessions/sessionManager";
import { useSessionActions } from "../sessions/actions/sessionActions";
import type { SessionStore } from "../sessions/sessionStore";
import { RowView } from "./RowView";
import { retryBannerText } from "./busyText";
import { TranscriptList } from "./TranscriptList";
import { TranscriptActionsProvider } from "./sessionActionsPort";
import { transcriptRows } from "./transcriptRows";
import { MessagePicker } from "./MessagePicker";
import {
  noteSessionViewed,
  receptionPanel,
  registerMessageJump,
  showSessionHeader,
  timerSessionCard,
} from "./laterParts";
import { watchViewed } from "./viewedCheck";
import { setBranchHandler } from "./sessionActionsPort";
import { InteractionActionsProvider } from "../sessions/dock/InteractionCard";
import { commandTarget } from "../sessions/dock/sessionCommands";
import { watchRecovery } from "../sessions/dock/ErrorMarkerCard";
import { SessionDock } from "../sessions/dock/SessionDock";
import { watchNextAction } from "../sessions/dock/watchNextAction";
import { useSessionDock } from "../sessions/dock/sessionDockStore";
import { useAppOpening } from "../market/favorites/useAppOpening";
import { systemClock } from "../shared/clock";
import { showToast } from "../ui/toast";
import { watchAppMentions } from "./markdown/appMentions";
import "./transcript.css";

// A session's page: it leases the session's store while shown, and draws the status line and the
// transcript. Sessions of a reception belonging to another account show nothing.

export interface SessionPageProps {
  sessionId: string;
  workspace?: string;
  /** The signed-in account, to tell reception sessions of others apart. */
  accountId?: string | null;
  /** Focuses the composer on the next frame (the `focus` query). */
  focusComposer?: () => void;
}

function receptionOfOther(store: SessionStore, accountId: string | null | undefined): boolean {
  const reception = store.meta()?.reception;
  const owner = reception && typeof reception === "object" ? (reception as { owner?: unknown }).owner : reception;
  return typeof owner === "string" && owner !== "" && owner !== accountId;
}

export function SessionPage(props: SessionPageProps) {
  const manager = useSessionManager();
  const lease = manager.lease(props.sessionId, { workspace: props.workspace });
  const sessionActions = useSessionActions();
  onCleanup(() => lease.release());
  const store = lease.store;
  const rows = transcriptRows(store);
  const dock = useSessionDock();
  const opening = useAppOpening();
  let content!: HTMLDivElement;
  // Follow-up questions of a multi-choice answer in progress are answered as they arrive.
  onCleanup(
    store.tapEvents((event) => {
      if (event.type !== "question.requested") return;
      const data = event.data;
      const request =
        data.request && typeof data.request === "object" ? { requestId: data.requestId, ...data.request } : data;
      void dock.interactions.noteQuestion(request);
    }),
  );
  setBranchHandler((sessionId, messageId) => {
    if (sessionId === store.sessionId) void dock.commands.branch(commandTarget(store), messageId);
  });
  onCleanup(() => setBranchHandler(null));
  watchRecovery(store);
  watchNextAction(store);
  const [vcs] = createResource(
    () => store.workspace(),
    (path) => dock.workspaceVcs(path),
    { initialValue: [] },
  );

  const waiting = createMemo(
    () =>
      store.loadingInitial() &&
      store.timeline().length === 0 &&
      !store.busy() &&
      !store.sending() &&
      !store.hasInFlightUser() &&
      !store.compacting(),
  );
  const isFriend = () => store.meta()?.friend === true || store.sessionId.startsWith("friend-");
  const empty = () => !store.loadingInitial() && rows().every((r) => r.type === "tail-spacer");

  onMount(() => {
    const url = new URL(window.location.href);
    if (url.searchParams.has("focus")) {
      requestAnimationFrame(() => props.focusComposer?.());
      url.searchParams.delete("focus");
      window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
    }
    const stop = watchViewed(content, {
      ready: () => !store.loadingInitial() && store.timeline().length > 0,
      onViewed: () => noteSessionViewed(store.sessionId, store.meta()?.updatedAt),
    });
    onCleanup(stop);
    onCleanup(watchAppMentions(content, { clock: systemClock, openAppLink: opening.openAppLink, toast: showToast }));
  });
  // A load that ends while the page is in view counts as viewed too.
  createEffect(() => {
    if (!store.loadingInitial() && store.timeline().length) content?.dispatchEvent(new Event("vask-recheck-viewed"));
  });

  return (
    <Show when={!receptionOfOther(store, props.accountId)}>
      <InteractionActionsProvider value={dock.interactions}>
        <div class="vask-session-page" data-session-id={store.sessionId}>
          {showSessionHeader(store)}
          <div class="vask-session-status">
            <span role="status">
              <Show when={store.syncing()}>{t("session.syncing")}</Show>
              <Show when={store.sseState() === "reconnecting"}>{t("session.reconnecting")}</Show>
              <Show when={store.compacting()}>{t("session.compacting")}</Show>
              <Show when={store.retryBanner()}>
                {(banner) => <span class="vask-retry-banner">{retryBannerText(banner())}</span>}
              </Show>
            </span>
            <button
              type="button"
              class="vask-verbosity"
              data-verbosity={store.verbosity()}
              aria-label={t("session.verbosity")}
              title={
                store.verbosity() === "collapsed"
                  ? t("session.verbosityCollapsedTip")
                  : t("session.verbosityExpandedTip")
              }
              onClick={() => store.setVerbosity(store.verbosity() === "collapsed" ? "expanded" : "collapsed")}
            >
              {store.verbosity() === "collapsed" ? "☰" : "≡"}
            </button>
            <Show when={store.verbosity() === "collapsed" && !store.expandAllGroups()}>
              <button
                type="button"
                class="vask-expand-all"
                title={t("session.expandAllTip")}
                onClick={() => store.expandAll()}
              >
                {t("session.expandAll")}
              </button>
            </Show>
          </div>
          {timerSessionCard(store)}
          <div class="vask-session-content" ref={content}>
            <Show
              when={isFriend()}
              fallback={
                <>
                  <Show when={empty()}>
                    <div class="vask-session-empty">{t("session.empty")}</div>
                  </Show>
                  <TranscriptActionsProvider value={sessionActions.transcriptActions(store.sessionId)}>
                    <TranscriptList
                      store={store}
                      rows={rows}
                      waiting={waiting()}
                      renderRow={(row) => <RowView row={row} store={store} />}
                      registerJump={(jump) => registerMessageJump(store.sessionId, jump)}
                    />
                  </TranscriptActionsProvider>
                </>
              }
            >
              {receptionPanel(store)}
            </Show>
          </div>
          <MessagePicker store={store} />
          <SessionDock
            store={store}
            actions={sessionActions.get(store.sessionId)}
            vcs={vcs}
            openChange={(change) => void dock.openChange(change)}
            panelRequest={dock.panelRequest}
          />
        </div>
      </InteractionActionsProvider>
    </Show>
  );
}
