import { For, Show, createSignal, onCleanup } from "solid-js";
import { language, t } from "../../i18n";
import { relativeTime } from "../../shell/sidebar/rowText";
import type { SessionStore } from "../sessionStore";
import { type BranchMessage, commandTarget, sessionCreatedAt } from "./sessionCommands";
import { useSessionDock } from "./sessionDockStore";

// The session's header: its title (double-click to rename), the branch list and the more menu
// with export, handoff, open folder, the session's info and delete.

export function SessionHeader(props: { store: SessionStore }) {
  const { commands, now } = useSessionDock();
  const target = commandTarget(props.store);
  const [editing, setEditing] = createSignal(false);
  const [menu, setMenu] = createSignal<"branch" | "more" | null>(null);
  const [branchList, setBranchList] = createSignal<BranchMessage[] | null>(null);
  const [exporting, setExporting] = createSignal(false);
  const [handingOff, setHandingOff] = createSignal(false);

  const closeOnEscape = (e: KeyboardEvent) => e.key === "Escape" && setMenu(null);
  document.addEventListener("keydown", closeOnEscape);
  onCleanup(() => document.removeEventListener("keydown", closeOnEscape));

  async function openBranchList() {
    if (menu() === "branch") return setMenu(null);
    setMenu("branch");
    setBranchList(null);
    try {
      setBranchList(await commands.branchMessages(props.store.sessionId));
    } catch {
      setBranchList([]);
    }
  }

  const run = async (flag: (on: boolean) => void, action: () => Promise<void>) => {
    setMenu(null);
    flag(true);
    try {
      await action();
    } finally {
      flag(false);
    }
  };

  return (
    <header class="vask-session-header">
      <Show
        when={editing()}
        fallback={
          <h1 class="vask-session-title" title={t("session.renameTip")} onDblClick={() => setEditing(true)}>
            {props.store.title() ||
              (props.store.titleGenerating() ? t("session.titleGenerating") : t("session.untitled"))}
          </h1>
        }
      >
        <input
          class="vask-session-title-input"
          value={props.store.title()}
          ref={(el) => queueMicrotask(() => el.select())}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.isComposing) {
              setEditing(false);
              void commands.rename(target, e.currentTarget.value);
            } else if (e.key === "Escape") setEditing(false);
          }}
          onBlur={() => setEditing(false)}
        />
      </Show>
      <div class="vask-session-header-actions">
        <button
          type="button"
          class="vask-branch-button"
          disabled={props.store.busy()}
          title={props.store.busy() ? t("session.branchBusyTip") : t("session.branchTip")}
          onClick={() => void openBranchList()}
        >
          ⑂
        </button>
        <button
          type="button"
          class="vask-more-button"
          title={t("session.moreTip")}
          onClick={() => setMenu(menu() === "more" ? null : "more")}
        >
          ⋯
        </button>
      </div>
      <Show when={menu() === "branch"}>
        <div class="vask-branch-list" role="menu" aria-label={t("session.branchListTitle")}>
          <Show when={branchList()} fallback={<div>{t("session.branchListLoading")}</div>}>
            {(list) => (
              <Show when={list().length} fallback={<div>{t("session.branchListEmpty")}</div>}>
                <For each={list()}>
                  {(message) => (
                    <div class="vask-branch-entry">
                      <button
                        type="button"
                        role="menuitem"
                        title={t("session.branchTip")}
                        onClick={() => {
                          setMenu(null);
                          void commands.branch(target, message.id);
                        }}
                      >
                        {message.preview}
                      </button>
                      <button
                        type="button"
                        class="vask-rollback"
                        title={t("session.rollbackTip")}
                        onClick={() => {
                          setMenu(null);
                          void commands.rollback(target, message.id);
                        }}
                      >
                        ↺
                      </button>
                    </div>
                  )}
                </For>
              </Show>
            )}
          </Show>
        </div>
      </Show>
      <Show when={menu() === "more"}>
        <div class="vask-more-menu" role="menu">
          <button
            type="button"
            role="menuitem"
            class="vask-export"
            disabled={exporting()}
            onClick={() => void run(setExporting, () => commands.exportHtml(target))}
          >
            {exporting() ? t("session.exporting") : t("session.exportHtml")}
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={handingOff()}
            onClick={() => void run(setHandingOff, () => commands.handoff(target))}
          >
            {handingOff() ? t("session.handingOff") : t("session.handoff")}
          </button>
          <button type="button" role="menuitem" onClick={() => void commands.openFolder(target)}>
            {t("session.openDir")}
          </button>
          <div class="vask-session-info" aria-label={t("session.info.title")}>
            <div>
              {t("session.info.workspace")}: {props.store.workspace() ?? ""}
            </div>
            <Show when={sessionCreatedAt(props.store.meta())}>
              {(at) => (
                <div>
                  {t("session.info.created")}: {relativeTime(at(), now(), language())}
                </div>
              )}
            </Show>
            <div>
              {t("session.info.messages")}: {props.store.timeline().filter((e) => e.type === "message").length}
            </div>
          </div>
          <button type="button" role="menuitem" class="vask-delete" onClick={() => void commands.remove(target)}>
            {t("common.delete")}
          </button>
        </div>
      </Show>
    </header>
  );
}
