import { For, Show, createMemo } from "solid-js";
import { type TextKey, t } from "../../i18n";
import type { SessionStore } from "../../sessions/sessionStore";
import type { SubagentRecord } from "../../sessions/types";
import { cost, subagentProgress, thousands, toolDuration } from "../formats";
import { useTranscript } from "../transcriptStore";

// The subagents a "task" call started: what each is doing, how far it got, what it cost; a double
// click opens its read-only view.

const STATUS_KEYS: Record<SubagentRecord["status"], TextKey> = {
  running: "session.subagent.running",
  done: "session.subagent.done",
  yielded: "session.subagent.yielded",
  parked: "session.subagent.yielded",
  error: "session.subagent.error",
  aborted: "session.subagent.aborted",
};

export function subagentPath(sessionId: string, subagentId: string): string {
  return `/agent/session/${encodeURIComponent(sessionId)}/sub/${encodeURIComponent(subagentId)}`;
}

function SubagentItem(props: { store: SessionStore; subagent: SubagentRecord }) {
  const transcript = useTranscript();
  const s = () => props.subagent;
  const calls = () => s().toolCount ?? 0;
  return (
    <li
      class="vask-subagent"
      data-subagent-id={s().subagentId}
      data-status={s().status}
      title={t("session.subagent.openTip")}
      onDblClick={() => transcript.open(subagentPath(props.store.sessionId, s().subagentId))}
    >
      <div class="vask-subagent-head">
        <span class="vask-subagent-status">{t(STATUS_KEYS[s().status])}</span>
        <span class="vask-subagent-task">{s().task ?? ""}</span>
        <Show when={s().status === "running"}>
          <button
            type="button"
            title={t("session.subagent.stopTip")}
            onClick={(event) => {
              event.stopPropagation();
              void transcript.abortSubagent(props.store.sessionId, s().subagentId);
            }}
          >
            ■
          </button>
        </Show>
      </div>
      <Show when={s().currentTool}>
        <div class="vask-subagent-tool">{t("session.subagent.runningTool", { tool: s().currentTool ?? "" })}</div>
      </Show>
      <div class="vask-subagent-figures">
        <span>{t("session.subagent.toolCalls", { count: calls() })}</span>
        <progress max="1" value={s().status === "running" ? subagentProgress(calls()) : 1} />
        <Show when={s().tokens !== undefined}>
          <span>{thousands(s().tokens ?? 0)}</span>
        </Show>
        <Show when={s().cost !== undefined}>
          <span>{cost(s().cost ?? 0)}</span>
        </Show>
        <Show when={s().durationMs !== undefined}>
          <span>{toolDuration(s().durationMs ?? 0)}</span>
        </Show>
      </div>
      <Show when={s().lastText}>
        <div class="vask-subagent-last" title={t("session.subagent.lastOutput")}>
          {s().lastText}
        </div>
      </Show>
    </li>
  );
}

export function SubagentList(props: { store: SessionStore; toolCallId: string }) {
  const list = createMemo(() => props.store.subagentList().filter((s) => s.parentToolCallId === props.toolCallId));
  const totals = () => ({
    calls: list().reduce((n, s) => n + (s.toolCount ?? 0), 0),
    tokens: thousands(list().reduce((n, s) => n + (s.tokens ?? 0), 0)),
  });
  return (
    <div class="vask-subagents">
      <Show when={list().length > 1}>
        <div class="vask-subagents-head">
          {t("session.taskSpawn", { count: list().length })} · {t("session.taskTotals", totals())}
        </div>
      </Show>
      <ul>
        <For each={list()}>{(subagent) => <SubagentItem store={props.store} subagent={subagent} />}</For>
      </ul>
    </div>
  );
}
