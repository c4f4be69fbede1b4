import { For, Show, createResource, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { useSessionManager } from "../../sessions/sessionManager";
import { cost, thousands, toolDuration } from "../formats";
import { MarkdownView } from "../markdown";
import { RowView } from "../RowView";
import { TranscriptList } from "../TranscriptList";
import { transcriptRows } from "../transcriptRows";
import { useTranscript } from "../transcriptStore";
import { useAppOpening } from "../../market/favorites/useAppOpening";
import { systemClock } from "../../shared/clock";
import { showToast } from "../../ui/toast";
import { watchAppMentions } from "../markdown/appMentions";
import "../transcript.css";

// The read-only view of one subagent: its header, its setup (task, tools, system prompt, output
// schema) and its transcript.

const str = (value: unknown) => (typeof value === "string" ? value : "");
const INIT_TOOLS_SHOWN = 8;

function InitCard(props: { init: Record<string, unknown>; name: string }) {
  const tools = () =>
    Array.isArray(props.init.tools) ? props.init.tools.map((x) => (isRecord(x) ? str(x.name) : String(x))) : [];
  const prompt = () => str(props.init.systemPrompt);
  const schema = () =>
    props.init.outputSchema === undefined || props.init.outputSchema === null
      ? ""
      : JSON.stringify(props.init.outputSchema, null, 2);
  const chars = () => (prompt().length / 1000).toFixed(1);
  return (
    <section class="vask-subagent-init">
      <h2>
        {t("session.init.title", { name: props.name })} <span class="vask-badge">{t("session.init.readonly")}</span>
      </h2>
      <MarkdownView source={str(props.init.task)} />
      <div class="vask-subagent-init-tools">
        <For each={tools().slice(0, INIT_TOOLS_SHOWN)}>{(tool) => <code>{tool}</code>}</For>
        <span>{t("session.init.toolsCount", { count: tools().length })}</span>
      </div>
      <details>
        <summary>
          {t(schema() ? "session.init.foldWithSchema" : "session.init.foldNoSchema", { chars: chars() })}
        </summary>
        <pre>{prompt()}</pre>
        <Show when={schema()}>
          <pre>{schema()}</pre>
        </Show>
      </details>
    </section>
  );
}

export function SubagentView(props: { sessionId: string; subagentId: string }) {
  const manager = useSessionManager();
  const transcript = useTranscript();
  const lease = manager.lease(props.sessionId);
  const store = transcript.subagentStore(lease.store, props.subagentId);
  onCleanup(() => {
    store.dispose();
    lease.release();
  });
  void store.loadInitial();
  const record = lease.store.useSubagent(props.subagentId);
  const [init] = createResource(() => transcript.subagentInit(props.sessionId, props.subagentId));
  const rows = transcriptRows(store);
  const name = () => {
    const r = record();
    return (isRecord(r) && (str((r as unknown as Record<string, unknown>).role) || str(r.task))) || props.subagentId;
  };
  const empty = () => !store.loadingInitial() && store.timeline().length === 0;
  const opening = useAppOpening();
  let page!: HTMLDivElement;
  onMount(() =>
    onCleanup(watchAppMentions(page, { clock: systemClock, openAppLink: opening.openAppLink, toast: showToast })),
  );
  return (
    <div ref={page} class="vask-session-page vask-subagent-view" data-subagent-id={props.subagentId}>
      <header class="vask-session-header">
        <a href={`/agent/session/${encodeURIComponent(props.sessionId)}`}>{t("subagent.backToParent")}</a>
        <h1 class="vask-session-title">{name()}</h1>
        <span class="vask-badge">{t("subagent.readonlyBadge")}</span>
        <Show when={record()}>
          {(r) => (
            <span class="vask-subagent-figures">
              <Show when={r().durationMs !== undefined}>{toolDuration(r().durationMs ?? 0)} </Show>
              <Show when={r().contextTokens !== undefined} fallback={<>tok {thousands(r().tokens ?? 0)} </>}>
                <span title={t("session.subagent.contextTip")}>ctx {thousands(r().contextTokens ?? 0)}</span>{" "}
              </Show>
              <Show when={r().cost !== undefined}>{cost(r().cost ?? 0)} </Show>
              <Show when={typeof r().model === "string"}>{String(r().model)}</Show>
            </span>
          )}
        </Show>
      </header>
      <Show when={isRecord(init()) && init()}>
        {(data) => <InitCard init={data() as Record<string, unknown>} name={name()} />}
      </Show>
      <div class="vask-session-content">
        <Show when={empty()}>
          <div class="vask-session-empty">{t("subagent.noMessages")}</div>
        </Show>
        <TranscriptList
          store={store}
          rows={rows}
          waiting={store.loadingInitial()}
          renderRow={(row) => <RowView row={row} store={store} />}
        />
      </div>
    </div>
  );
}
