import { For, type JSX, Match, Show, Switch, createMemo } from "solid-js";
import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { SessionStore } from "../sessions/sessionStore";
import type { ToolRecord } from "../sessions/types";
import { editDiff } from "./diffText";
import { toolDuration } from "./formats";
import { hubLine } from "./hubLines";
import { ImageStrip } from "./images/ImageStrip";
import { DIFF_COLLAPSED_LINES, OUTPUT_COLLAPSED_LINES, stripAnsi } from "./outputLines";
import { OutputBlock } from "./OutputBlock";
import type { TodoView } from "./rowTypes";
import { type TodoTask, todoList, todoStatusKey } from "./todoDelta";
import { argumentSummary, exitCode, outputText, toolLabel } from "./toolTable";

// A tool call's card: header (kind icon, label, argument summary, status, duration) and a body made
// for the tool's kind.

const ICONS: Record<string, string> = {
  read: "📄",
  write: "✎",
  edit: "✎",
  ast_edit: "✎",
  grep: "🔍",
  ast_grep: "🔍",
  glob: "🗂",
  web_search: "🌐",
  bash: "⌘",
  eval: "ƒ",
  hub: "⇄",
  ask: "?",
  task: "⧉",
  todo: "☑",
  lsp: "⌬",
  browser: "▣",
  computer: "▣",
};

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const str = (value: unknown) => (typeof value === "string" ? value : "");

function Lines(props: { items: string[] }) {
  return (
    <ul class="vask-tool-lines">
      <For each={props.items}>{(line) => <li>{line}</li>}</For>
    </ul>
  );
}

function matches(result: unknown): string[] {
  const r = isRecord(result) ? result : {};
  const structured = list(r.matches).filter(isRecord);
  if (structured.length) return structured.map((m) => `${str(m.path)}:${m.line ?? ""}: ${str(m.text)}`);
  return outputText(result)
    .split("\n")
    .filter((line) => /^[^:\n]+:\d+:/.test(line));
}

function lspLocations(result: unknown): string[] {
  const r = isRecord(result) ? result : {};
  for (const key of ["symbols", "diagnostics", "locations", "references", "results"]) {
    const items = list(r[key]).filter(isRecord);
    if (items.length)
      return items.map((item) =>
        `${str(item.path) || str(item.uri)}:${item.line ?? ""} ${str(item.name) || str(item.message)}`.trim(),
      );
  }
  return [];
}

function rawSummary(result: unknown): string {
  if (Array.isArray(result)) return t("session.tool.resultArraySummary", { count: result.length });
  if (isRecord(result)) {
    const keys = Object.keys(result);
    const shown = keys.slice(0, 4).join(", ");
    return t(keys.length > 4 ? "session.tool.resultObjectSummaryMore" : "session.tool.resultObjectSummary", {
      count: keys.length,
      keys: shown,
    });
  }
  return "";
}

function ToolBody(props: { tool: ToolRecord; store: SessionStore }): JSX.Element {
  const tool = () => props.tool;
  const args = () => (isRecord(tool().args) ? (tool().args as Record<string, unknown>) : {});
  const output = () => stripAnsi(outputText(tool().result));
  return (
    <Switch
      fallback={
        <div class="vask-tool-raw">
          <span>{t("session.tool.rawData")}</span> <span>{rawSummary(tool().result)}</span>
          <Show when={output()}>
            <OutputBlock text={output()} collapsedLines={OUTPUT_COLLAPSED_LINES} />
          </Show>
        </div>
      }
    >
      <Match when={tool().tool === "read"}>
        <div class="vask-tool-range">
          {args().offset !== undefined ? `${String(args().offset)}+${String(args().limit ?? "")}` : ""}
        </div>
        <Show when={output()}>
          <OutputBlock text={output()} collapsedLines={OUTPUT_COLLAPSED_LINES} />
        </Show>
      </Match>
      <Match when={tool().tool === "write"}>
        <div>{t("session.tool.writtenLines", { count: str(args().content).split("\n").length })}</div>
        <OutputBlock text={str(args().content)} collapsedLines={OUTPUT_COLLAPSED_LINES} />
      </Match>
      <Match when={(tool().tool === "edit" || tool().tool === "ast_edit") && editDiff(tool())}>
        {(diff) => <OutputBlock text={diff()} collapsedLines={DIFF_COLLAPSED_LINES} kind="diff" />}
      </Match>
      <Match when={tool().tool === "grep" || tool().tool === "ast_grep"}>
        <Lines items={matches(tool().result)} />
      </Match>
      <Match when={tool().tool === "glob"}>
        <Lines
          items={list(isRecord(tool().result) ? (tool().result as Record<string, unknown>).files : tool().result).map(
            String,
          )}
        />
      </Match>
      <Match when={tool().tool === "bash" || tool().tool === "debug"}>
        <OutputBlock text={output()} collapsedLines={OUTPUT_COLLAPSED_LINES} />
        <div class="vask-tool-exit">
          <Show when={exitCode(tool().result) !== undefined}>exit {exitCode(tool().result)}</Show>
          <Show when={isRecord(tool().result) && (tool().result as Record<string, unknown>).jobId}>
            {(job) => <span> · job {String(job())}</span>}
          </Show>
        </div>
      </Match>
      <Match when={tool().tool === "eval"}>
        <OutputBlock text={str(args().code)} collapsedLines={OUTPUT_COLLAPSED_LINES} />
        <OutputBlock text={output()} collapsedLines={OUTPUT_COLLAPSED_LINES} />
      </Match>
      <Match when={tool().tool === "hub"}>
        {(() => {
          const line = createMemo(() => hubLine(tool().args, tool().result));
          return (
            <div class="vask-hub-line" classList={{ "vask-hub-noise": line().noise }}>
              <span>{line().verb}</span>
              <Show when={line().outcome}>
                <span> → {line().outcome}</span>
              </Show>
            </div>
          );
        })()}
      </Match>
      <Match when={tool().tool === "ask"}>
        <div>
          {t("session.tool.answered")}:{" "}
          {str(isRecord(tool().result) ? (tool().result as Record<string, unknown>).answer : tool().result)}
        </div>
      </Match>
      <Match when={tool().tool === "web_search"}>
        <ul class="vask-tool-lines">
          <For
            each={list(isRecord(tool().result) ? (tool().result as Record<string, unknown>).results : []).filter(
              isRecord,
            )}
          >
            {(hit) => (
              <li>
                <a href={str(hit.url)}>{str(hit.title)}</a> <span>{str(hit.snippet)}</span>
              </li>
            )}
          </For>
        </ul>
      </Match>
      <Match when={["browser", "computer", "inspect_image"].includes(tool().tool ?? "")}>
        <ImageStrip images={tool().images ?? []} store={props.store} />
      </Match>
      <Match when={tool().tool === "lsp"}>
        <Lines items={lspLocations(tool().result)} />
      </Match>
      <Match when={tool().tool === "task"}>
        <span />
      </Match>
    </Switch>
  );
}

function TodoLine(props: { todo: TodoView; store: SessionStore; onToggle(): void }) {
  const summary = () => {
    const items = props.store.todos();
    const all = Array.isArray(items) ? items.filter(isRecord) : [];
    const done = all.filter((x) => x.status === "completed" || x.status === "done").length;
    return t("session.todo.toolLine", { done, total: all.length });
  };
  return (
    <button type="button" class="vask-todo-line" title={t("session.todo.toggleHint")} onClick={() => props.onToggle()}>
      {props.todo.delta ?? summary()}
    </button>
  );
}

/** The list a todo row carries (the current list for the summary row), shown when the row is opened. */
function TodoList(props: { todo: TodoView; store: SessionStore }) {
  const tasks = (): TodoTask[] =>
    props.todo.snapshot ? (JSON.parse(props.todo.snapshot) as TodoTask[]) : todoList(props.store.todos());
  return (
    <Show when={tasks().length} fallback={<div class="vask-todo-empty">{t("session.todo.empty")}</div>}>
      <ul class="vask-todo-list">
        <For each={tasks()}>
          {(task) => {
            const key = todoStatusKey(task.status);
            return (
              <li data-status={task.status}>
                <span>{task.content}</span>
                <Show when={key}>{(shown) => <span class="vask-todo-status">{t(shown())}</span>}</Show>
              </li>
            );
          }}
        </For>
      </ul>
    </Show>
  );
}

export function ToolCard(props: { toolCallId: string; store: SessionStore; todo?: TodoView }) {
  const tool = props.store.useTool(props.toolCallId);
  const cardId = `c_${props.toolCallId}`;
  // A todo row shows its delta text; the list it carries opens on request.
  const open = () => (props.todo ? props.store.todoMarkerOpen(cardId) : props.store.toolCardOpen(cardId));
  const toggle = () => (props.todo ? props.store.toggleTodoMarker(cardId) : props.store.toggleToolCard(cardId));
  return (
    <Show
      when={tool()}
      fallback={
        <div class="vask-tool vask-tool-history" title={t("session.historyToolHint")}>
          {t("session.historyTool")}
        </div>
      }
    >
      {(record) => (
        <div class="vask-tool" data-tool={record().tool ?? ""} data-status={record().status}>
          <button
            type="button"
            class="vask-tool-header"
            aria-expanded={open()}
            title={
              props.todo
                ? open()
                  ? t("session.todo.collapse")
                  : t("session.todo.expand")
                : open()
                  ? t("session.collapseDetails")
                  : t("session.expandDetails")
            }
            onClick={toggle}
          >
            <span class="vask-tool-icon">{ICONS[record().tool ?? ""] ?? "⚙"}</span>
            <span class="vask-tool-label">{toolLabel(record())}</span>
            <span class="vask-tool-args">{argumentSummary(record())}</span>
            <span class="vask-tool-status">
              {record().status === "running" ? "…" : record().status === "error" ? t("session.tool.failed") : "✓"}
            </span>
            <Show when={record().durationMs !== undefined}>
              <span class="vask-tool-duration">{toolDuration(record().durationMs ?? 0)}</span>
            </Show>
          </button>
          <Show when={props.todo}>
            {(todo) => (
              <>
                <TodoLine todo={todo()} store={props.store} onToggle={toggle} />
                <Show when={open()}>
                  <TodoList todo={todo()} store={props.store} />
                </Show>
              </>
            )}
          </Show>
          <Show when={open() && !props.todo}>
            <div class="vask-tool-body">
              <Show when={record().status === "error" && record().error}>
                <div class="vask-tool-error">{String(record().error)}</div>
              </Show>
              <ToolBody tool={record()} store={props.store} />
            </div>
          </Show>
        </div>
      )}
    </Show>
  );
}
