import { For, Match, Show, Switch, createContext, createEffect, createSignal, useContext } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import type { SessionStore } from "../sessionStore";
import type { InteractionActions } from "./interactions";
import { answerText, cleanQuestionTitle, isMultiChoice, preselected, questionKind, questionOptions } from "./questions";

// The card of an open permission request or question in the transcript, and what it shows once
// answered. Without the session page's actions (a read-only view) it shows the request only.

const ActionsContext = createContext<InteractionActions | null>(null);
export const InteractionActionsProvider = ActionsContext.Provider;

const str = (value: unknown): string => (typeof value === "string" ? value : "");

function permissionSubject(request: Record<string, unknown>): string {
  const preview = isRecord(request.preview) ? request.preview : {};
  const args = isRecord(request.args) ? request.args : {};
  const tool = str(request.tool);
  if (tool === "bash") return str(preview.command) || str(args.command) || str(request.title);
  if (tool === "write" || tool === "edit") return str(preview.path) || str(args.path) || str(request.title);
  return str(request.title);
}

function PermissionCard(props: { store: SessionStore; requestId: string; request: Record<string, unknown> }) {
  const actions = useContext(ActionsContext);
  const state = () => actions?.cardState(props.requestId)();
  const resolved = () => props.store.useInteraction(props.requestId)()?.resolved;
  const decision = () => str(state()?.value) || str(isRecord(resolved()) ? resolved()!.decision : "");
  const diff = () => {
    const preview = isRecord(props.request.preview) ? props.request.preview : {};
    return str(preview.diff) || str(props.request.diff);
  };
  const decide = (value: "allow" | "always" | "deny") => void actions?.decidePermission(props.requestId, value);
  return (
    <div class="vask-interaction vask-permission" data-request-id={props.requestId}>
      <strong>{t("session.permission.title")}</strong>{" "}
      <span class="vask-interaction-tool">{str(props.request.tool)}</span>
      <code class="vask-interaction-subject">{permissionSubject(props.request)}</code>
      <Show when={diff()}>
        <pre class="vask-interaction-diff">{diff()}</pre>
      </Show>
      <Switch
        fallback={
          <Show when={actions}>
            <div class="vask-interaction-buttons">
              <button type="button" disabled={state()?.phase === "sending"} onClick={() => decide("allow")}>
                {t("permission.allowOnce")}
              </button>
              <button type="button" disabled={state()?.phase === "sending"} onClick={() => decide("always")}>
                {t("permission.always")}
              </button>
              <button type="button" disabled={state()?.phase === "sending"} onClick={() => decide("deny")}>
                {t("permission.deny")}
              </button>
            </div>
          </Show>
        }
      >
        <Match when={state()?.phase === "invalidated"}>
          <span class="vask-interaction-result">{t("session.question.invalidated")}</span>
        </Match>
        <Match when={decision()}>
          <span class="vask-interaction-result">
            {decision() === "deny" ? t("session.permission.denied") : t("session.permission.allowed")}
          </span>
        </Match>
      </Switch>
    </div>
  );
}

function QuestionCard(props: { store: SessionStore; requestId: string; request: Record<string, unknown> }) {
  const actions = useContext(ActionsContext);
  const state = () => actions?.cardState(props.requestId)();
  const resolved = () => props.store.useInteraction(props.requestId)()?.resolved;
  const kind = () => questionKind(props.request);
  const multi = () => kind() === "select" && isMultiChoice(props.request);
  const [chosen, setChosen] = createSignal<string[]>(preselected(props.request));
  const [typed, setTyped] = createSignal("");
  const tool = props.store.useTool(str(props.request.toolCallId));
  // A submitted multi-choice answer is final only when its ask tool reports the selection.
  createEffect(() => {
    const record = tool();
    if (!actions || !record || record.status === "running") return;
    const result = isRecord(record.result) ? record.result : {};
    actions.noteAskEnded(props.requestId, isRecord(result.details) ? result.details : result);
  });
  const answer = (value: string | null) => void actions?.answerQuestion(props.requestId, value);
  const toggle = (label: string) =>
    setChosen((list) => (list.includes(label) ? list.filter((l) => l !== label) : [...list, label]));
  const answered = (): { value: unknown } | null => {
    const s = state();
    if (s?.phase === "answered") return { value: s.value };
    const r = resolved();
    return isRecord(r) && "answer" in r ? { value: r.answer } : null;
  };
  return (
    <div class="vask-interaction vask-question" data-request-id={props.requestId}>
      <strong>{cleanQuestionTitle(str(props.request.title) || str(props.request.question))}</strong>
      <Show when={str(props.request.body)}>
        <p>{str(props.request.body)}</p>
      </Show>
      <Switch
        fallback={
          <Show when={actions}>
            <Switch>
              <Match when={kind() === "confirm"}>
                <button type="button" onClick={() => answer("true")}>
                  {t("session.question.yes")}
                </button>
                <button type="button" onClick={() => answer("false")}>
                  {t("session.question.no")}
                </button>
              </Match>
              <Match when={multi()}>
                <For each={questionOptions(props.request)}>
                  {(label) => (
                    <label>
                      <input type="checkbox" checked={chosen().includes(label)} onChange={() => toggle(label)} />
                      {label}
                    </label>
                  )}
                </For>
                <button type="button" onClick={() => void actions?.resolveQuestionMulti(props.request, chosen())}>
                  {t("common.confirm")}
                </button>
              </Match>
              <Match when={kind() === "select"}>
                <For each={questionOptions(props.request)}>
                  {(label) => (
                    <button type="button" onClick={() => answer(label)}>
                      {label}
                    </button>
                  )}
                </For>
              </Match>
              <Match when={kind() === "input"}>
                <input
                  type="text"
                  value={typed()}
                  onInput={(e) => setTyped(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && !e.isComposing) answer(typed());
                  }}
                />
                <button type="button" onClick={() => answer(typed())}>
                  {t("common.confirm")}
                </button>
              </Match>
            </Switch>
            <button type="button" class="vask-question-cancel" onClick={() => answer(null)}>
              {t("common.cancel")}
            </button>
          </Show>
        }
      >
        <Match when={state()?.phase === "invalidated"}>
          <span class="vask-interaction-result">{t("session.question.invalidated")}</span>
        </Match>
        <Match when={state()?.phase === "submitted"}>
          <span class="vask-interaction-result">{t("session.question.selectionSubmitted")}</span>
        </Match>
        <Match when={answered()}>
          {(a) => (
            <span class="vask-interaction-result">
              {t("session.question.answered")}:{" "}
              {answerText(a().value, {
                cancelled: t("session.question.cancelled"),
                noneSelected: t("session.question.noneSelected"),
              })}
            </span>
          )}
        </Match>
      </Switch>
    </div>
  );
}

export function InteractionCard(props: { store: SessionStore; requestId: string }) {
  const interaction = props.store.useInteraction(props.requestId);
  return (
    <Show when={interaction()}>
      {(record) => (
        <Show
          when={record().kind === "permission"}
          fallback={<QuestionCard store={props.store} requestId={props.requestId} request={record().request} />}
        >
          <PermissionCard store={props.store} requestId={props.requestId} request={record().request} />
        </Show>
      )}
    </Show>
  );
}
