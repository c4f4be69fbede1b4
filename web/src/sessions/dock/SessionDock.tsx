import { For, Show, createEffect, createMemo, createSignal, onCleanup } from "solid-js";
import { t } from "../../i18n";
import type { SessionStore } from "../sessionStore";
import type { StoreMessage } from "../types";
import { changeTotals, changesByTurn } from "./changes";
import { UsageRing } from "./UsageRing";

// The dock above the session composer: a chip for each kind of content the session has (tasks,
// running subagents, file changes) and the usage ring. One panel is open at a time; a click
// outside, Escape or focus moving into an embedded frame closes it, and so does its content going.

type Panel = "todo" | "agents" | "changes";

interface TodoItem {
  content?: unknown;
  status?: unknown;
}

export function SessionDock(props: { store: SessionStore }) {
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
  const has = (which: Panel) =>
    which === "todo" ? todos().length > 0 : which === "agents" ? running().length > 0 : totals().files > 0;
  // A panel whose content went is closed, not just hidden.
  createEffect(() => {
    const open = panel();
    if (open && !has(open)) setPanel(null);
  });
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
        <Show when={has("todo")}>
          <button
            type="button"
            class="vask-dock-chip"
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
            title={t("session.dock.changesTip")}
            onClick={() => toggle("changes")}
          >
            +{totals().added} −{totals().removed}
          </button>
        </Show>
        <UsageRing store={props.store} />
      </div>
      <Show when={shown() === "todo"}>
        <div class="vask-dock-panel" role="dialog" aria-label={t("session.dock.todoTitle")}>
          <ul>
            <For each={todos()}>
              {(item) => <li data-status={String(item.status ?? "")}>{String(item.content ?? "")}</li>}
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
                      <li title={change.diff}>
                        {change.path} +{change.added} −{change.removed}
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
