import { For, Match, Show, Switch, createSignal } from "solid-js";
import { language, t } from "../../i18n";
import { ConfirmDialog, PromptDialog } from "../../ui/dialogs";
import { showToast } from "../../ui/toast";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import type { PendingInteractionIndex } from "./pendingInteractions";
import { moreRowText, rowTooltip, sessionDot } from "./rowText";
import type { SessionSummary } from "./sessionsListState";
import { type SidebarSessionRow, useSessionsList } from "./sessionsListStore";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Runs a row or group action; a failure becomes an error toast with the error's own message. */
function attempt(action: () => Promise<unknown>): void {
  void action().catch((error) => showToast(errorText(error), "error"));
}

export function openSession(id: string): void {
  window.dispatchEvent(new CustomEvent("vask:open-session", { detail: id }));
}

type Menu = { x: number; y: number; items: MenuItem[] };

export function SessionList(props: { pending: PendingInteractionIndex; onNewSessionIn(path: string): void }) {
  const list = useSessionsList();
  const [menu, setMenu] = createSignal<Menu | null>(null);
  const [renaming, setRenaming] = createSignal<SessionSummary | null>(null);
  const [deleting, setDeleting] = createSignal<SessionSummary | null>(null);

  const sessionMenu = (event: MouseEvent, session: SessionSummary) => {
    event.preventDefault();
    const pinned = list.marks.pins().has(session.id);
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        {
          label: t(pinned ? "nav.unpinSession" : "nav.pinSession"),
          run: () => list.marks.togglePin(session.id),
        },
        { label: t("nav.renameSession"), run: () => setRenaming(session) },
        { label: t("nav.deleteSession"), danger: true, run: () => setDeleting(session) },
      ],
    });
  };

  const groupMenu = (event: MouseEvent, row: Extract<SidebarSessionRow, { kind: "workspace" }>) => {
    event.preventDefault();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: [
        {
          label: t(row.pinned ? "workspace.unpin" : "workspace.pin"),
          run: () => attempt(() => list.togglePinWorkspace(row.path, row.pinned)),
        },
        { label: t("workspace.remove"), danger: true, run: () => attempt(() => list.removeWorkspace(row.path)) },
      ],
    });
  };

  const SessionRow = (rowProps: { session: SessionSummary }) => {
    const session = () => rowProps.session;
    const [tooltip, setTooltip] = createSignal("");
    const dot = () => sessionDot(session(), props.pending.count(session().id), list.marks.readAt(session().id));
    const showTooltip = () => setTooltip(rowTooltip(session(), list.now(), language()));
    return (
      <button
        type="button"
        class="vask-session-row"
        data-session-id={session().id}
        data-pinned={list.marks.pins().has(session().id) ? "true" : undefined}
        title={tooltip()}
        onMouseEnter={showTooltip}
        onFocus={showTooltip}
        onPointerDown={() => list.prefetchSession(session().id)}
        onClick={() => {
          list.markOpened(session().id);
          openSession(session().id);
        }}
        onContextMenu={(event) => sessionMenu(event, session())}
      >
        <span
          class={`vask-session-dot vask-session-dot--${dot()}`}
          data-dot={dot()}
          title={dot() === "ask" ? t("nav.pendingInteraction") : undefined}
        />
        <span class="vask-session-title">{session().title || session().id}</span>
      </button>
    );
  };

  return (
    <div class="vask-session-list" role="list" aria-busy={list.loading() ? "true" : undefined}>
      <For each={list.rows()}>
        {(row) => (
          <Switch>
            <Match when={row.kind === "workspace" && row}>
              {(group) => (
                <div
                  class="vask-workspace-row"
                  data-workspace={group().path}
                  data-folded={group().folded ? "true" : "false"}
                  data-current={group().isCurrent ? "true" : undefined}
                  onContextMenu={(event) => groupMenu(event, group())}
                >
                  <button
                    type="button"
                    class="vask-workspace-header"
                    title={group().path}
                    aria-expanded={!group().folded}
                    onClick={() => attempt(() => list.toggleFoldWorkspace(group().path, group().folded))}
                  >
                    <span class="vask-workspace-name">{group().name || "—"}</span>
                    <Show when={group().pinned}>
                      <span class="vask-workspace-pin" aria-hidden="true">
                        ·
                      </span>
                    </Show>
                    <span class="vask-workspace-count">{group().count}</span>
                  </button>
                  <button
                    type="button"
                    class="vask-workspace-new"
                    title={`${t("nav.newSession")} · ${group().name}`}
                    aria-label={`${t("nav.newSession")} · ${group().name}`}
                    onClick={() => props.onNewSessionIn(group().path)}
                  >
                    +
                  </button>
                </div>
              )}
            </Match>
            <Match when={row.kind === "session" && row}>{(item) => <SessionRow session={item().session} />}</Match>
            <Match when={row.kind === "group-more" && row}>
              {(more) => (
                <button
                  type="button"
                  class="vask-group-more"
                  data-workspace={more().workspace}
                  onClick={() => list.toggleExpanded(more().workspace)}
                >
                  {moreRowText(more().hidden, more().expanded, language())}
                </button>
              )}
            </Match>
            <Match when={row.kind === "empty"}>
              <div class="vask-session-empty">{t("nav.empty")}</div>
            </Match>
          </Switch>
        )}
      </For>
      <Show when={menu()}>
        {(open) => <ContextMenu x={open().x} y={open().y} items={open().items} onClose={() => setMenu(null)} />}
      </Show>
      <Show when={renaming()}>
        {(session) => (
          <PromptDialog
            title={t("nav.renameTitle")}
            initialValue={session().title}
            onSubmit={(title) => attempt(() => list.rename(session().id, title))}
            onClose={() => setRenaming(null)}
          />
        )}
      </Show>
      <Show when={deleting()}>
        {(session) => (
          <ConfirmDialog
            title={t("nav.deleteSession")}
            message={t("nav.deleteConfirmMessage", { title: session().title || session().id })}
            confirmLabel={t("common.delete")}
            onConfirm={() => attempt(() => list.remove(session().id))}
            onClose={() => setDeleting(null)}
          />
        )}
      </Show>
    </div>
  );
}
