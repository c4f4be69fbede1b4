import { type Accessor, For, Show, createEffect, createMemo, createSignal, on, onCleanup } from "solid-js";
import { t } from "../../i18n";
import { type VcsChip, vcsChipText } from "../../shared/vcs";
import type { SessionActions } from "../actions/sessionActions";
import type { SessionStore } from "../sessionStore";
import type { StoreMessage } from "../types";
import { type FileChange, changeTotals, changesByTurn } from "./changes";
import { LoopPanel, QueuePanel } from "./DockPanels";
import { UsageRing } from "./UsageRing";
import type { DockPanelRequest } from "./sessionDockStore";

// The dock above the session composer: a chip for each kind of content the session has (queued
// prompts, tasks, running subagents, file changes, the loop, the workspace's version control) and
// the usage ring. One panel is open at a time; a click
// outside, Escape or focus moving into an embedded frame closes it, and so does its content going.

type Panel = "queue" | "todo" | "agents" | "changes" | "loop";

interface TodoItem {
  content?: unknown;
  status?: unknown;
}

export interface SessionDockProps {
  store: SessionStore;
  /** The session's actions: its held prompts, the loop and the task toggle. */
  actions?: SessionActions;
  /** The session workspace's version-control list. */
  vcs?: Accessor<readonly VcsChip[]>;
  /** Opens a changed file's diff (or the file). */
  openChange?(change: FileChange): void;
  /** Panels asked for from outside the dock; only requests made while it is shown count. */
  panelRequest?: Accessor<DockPanelRequest | null>;
}

export function SessionDock(props: SessionDockProps) {
  const [panel, setPanel] = createSignal<Panel | null>(null);
  let root!: HTMLDivElement;

  const todos = () => (Array.isArray(props.store.todos()) ? (props.store.todos() as TodoItem[]) : []);
  const doneTodos = () => todos().filter((item) => item.status === "completed").length;
  const running = () => props.store.subagentList().filter((s) => s.status === "running");
  const messages = createMemo(() =>
    props.store
      .timeline()
      .filter((e) => e.type === "message")
      .map((e) => props.store.getMessage(e.id))
      .filter((m): m is StoreMessage => m !== undefined),
  );
  const changes = createMemo(() => changesByTurn(messages(), (id) => props.store.getTool(id)));
  const totals = () => changeTotals(changes());
  const held = () => props.actions?.held() ?? [];
  const queued = () => {
    const engine = props.store.queue();
    return held().length + engine.followUp + engine.steering;
  };
  const loopLabel = () => props.actions?.loopLabel() ?? "";
  const has = (which: Panel) =>
    ({
      queue: () => queued() > 0,
      todo: () => todos().length > 0,
      agents: () => running().length > 0,
      changes: () => totals().files > 0,
      loop: () => loopLabel() !== "",
    })[which]();
  // A panel whose content went is closed, not just hidden.
  createEffect(() => {
    const open = panel();
    if (open && !has(open)) setPanel(null);
  });
  createEffect(
    on(
      () => props.panelRequest?.(),
      (request) => request?.sessionId === props.store.sessionId && setPanel(request.panel),
      { defer: true },
    ),
  );
  const shown = panel;
  const toggle = (which: Panel) => setPanel(panel() === which ? null : which);

  const onPointer = (e: PointerEvent) => root && !root.contains(e.target as Node) && setPanel(null);
  const onKey = (e: KeyboardEvent) => e.key === "Escape" && setPanel(null);
  const onBlur = () => queueMicrotask(() => document.activeElement?.tagName === "IFRAME" && setPanel(null));
  document.addEventListener("pointerdown", onPointer);
  document.addEventListener("keydown", onKey);
  window.addEventListener("blur", onBlur);
  onCleanup(() => {
    document.removeEventListener("pointerdown", onPointer);
    document.removeEventListener("keydown", onKey);
    window.removeEventListener("blur", onBlur);
  });

  return (
    <div class="vask-session-dock" ref={root}>
      <div class="vask-dock-chips">
        <Show when={has("queue")}>
          <button
            type="button"
            class="vask-dock-chip"
            data-dock="queue"
            title={t("session.dock.queueTip")}
            onClick={() => toggle("queue")}
          >
            {queued()}
          </button>
        </Show>
        <Show when={has("todo")}>
          <button
            type="button"
            class="vask-dock-chip"
            data-dock="todo"
            data-complete={doneTodos() === todos().length ? "" : undefined}
            title={t("session.dock.todoTip")}
            onClick={() => toggle("todo")}
          >
            {doneTodos()}/{todos().length}
          </button>
        </Show>
        <Show when={has("agents")}>
          <button
            type="button"
            class="vask-dock-chip"
            data-dock="agents"
            title={t("session.dock.agentsTip")}
            onClick={() => toggle("agents")}
          >
            {running().length}
          </button>
        </Show>
        <Show when={has("changes")}>
          <button
            type="button"
            class="vask-dock-chip"
            data-dock="changes"
            title={t("session.dock.changesTip")}
            onClick={() => toggle("changes")}
          >
            +{totals().added} −{totals().removed}
          </button>
        </Show>
        <Show when={has("loop")}>
          <button
            type="button"
            class="vask-dock-chip"
            data-dock="loop"
            title={t("loop.tip")}
            onClick={() => toggle("loop")}
          >
            {loopLabel()}
          </button>
        </Show>
        <For each={props.vcs?.() ?? []}>
          {(vcs) => (
            <span class="vask-chip vask-vcs-chip" data-vcs={vcs.type} title={`${vcs.type} ${vcs.repoRoot}`}>
              {vcsChipText(vcs)}
            </span>
          )}
        </For>
        <UsageRing store={props.store} />
      </div>
      <Show when={shown() === "queue" && props.actions}>
        {(actions) => <QueuePanel store={props.store} actions={actions()} />}
      </Show>
      <Show when={shown() === "loop" && props.actions}>{(actions) => <LoopPanel actions={actions()} />}</Show>
      <Show when={shown() === "todo"}>
        <div class="vask-dock-panel" role="dialog" aria-label={t("session.dock.todoTitle")}>
          <ul>
            <For each={todos()}>
              {(item, index) => (
                <li data-status={String(item.status ?? "")}>
                  <label>
                    <input
                      type="checkbox"
                      checked={item.status === "completed"}
                      disabled={!props.actions}
                      onChange={() => void props.actions?.toggleTask(index())}
                    />
                    {String(item.content ?? "")}
                  </label>
                </li>
              )}
            </For>
          </ul>
        </div>
      </Show>
      <Show when={shown() === "agents"}>
        <div class="vask-dock-panel" role="dialog" aria-label={t("session.dock.agentsTitle")}>
          <ul>
            <For each={running()}>{(agent) => <li>{agent.task ?? agent.subagentId}</li>}</For>
          </ul>
        </div>
      </Show>
      <Show when={shown() === "changes"}>
        <div class="vask-dock-panel" role="dialog" aria-label={t("session.dock.changesTitle")}>
          <For each={changes()}>
            {(group) => (
              <section>
                <h4>
                  {group.messageId === null
                    ? t("session.dock.changesPre")
                    : group.label || t("session.dock.changesUntitled")}
                </h4>
                <ul>
                  <For each={group.changes}>
                    {(change) => (
                      <li>
                        <button type="button" class="vask-dock-change" onClick={() => props.openChange?.(change)}>
                          {change.path} +{change.added} −{change.removed}
                        </button>
                      </li>
                    )}
                  </For>
                </ul>
              </section>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
