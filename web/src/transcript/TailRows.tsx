import { For, Show, createMemo } from "solid-js";
import { t } from "../i18n";
import type { SessionStore } from "../sessions/sessionStore";
import { busyText, createThinkingCaption } from "./busyText";
import { turnTokens } from "./formats";
import { useTranscriptActions } from "./sessionActionsPort";
import { useTranscript } from "./transcriptStore";

// The rows at the end of the list: prompts waiting for the engine, and what the session is doing.

export function PendingZone(props: { store: SessionStore }) {
  const actions = useTranscriptActions();
  const text = (parts: readonly { kind: string; text?: string }[]) =>
    parts
      .filter((p) => p.kind === "text")
      .map((p) => p.text ?? "")
      .join("\n");
  return (
    <div class="vask-pending-zone">
      <For each={props.store.pendingZoneUsers()}>
        {(m) => (
          <div class="vask-user vask-user-pending">
            <div class="vask-user-text">{text(m.parts)}</div>
            <Show when={m.acceptanceUnknown !== false && m.pending}>
              <div class="vask-pending-note">{t("session.waitingConfirmation")}</div>
            </Show>
          </div>
        )}
      </For>
      <For each={props.store.heldZoneUsers()}>
        {(m) => (
          <div class="vask-user vask-user-held">
            <div class="vask-user-text">{text(m.parts)}</div>
            <button type="button" title={t("session.queue.recallTip")} onClick={() => actions.recallPrompt?.(m.id)}>
              ↩
            </button>
            <button type="button" title={t("session.queue.insertTip")} onClick={() => actions.insertPrompt?.(m.id)}>
              ⤴
            </button>
            <button
              type="button"
              class="vask-held-remove"
              title={t("session.queue.removeTip")}
              onClick={() => actions.removePrompt?.(m.id)}
            >
              {actions.removeArmed?.() === m.id ? t("session.queue.removeConfirm") : t("common.delete")}
            </button>
          </div>
        )}
      </For>
    </div>
  );
}

function newestThinking(store: SessionStore): string | null {
  const timeline = store.timeline();
  for (let i = timeline.length - 1; i >= 0; i--) {
    if (timeline[i].type !== "message") continue;
    const message = store.useMessage(timeline[i].id)();
    if (message?.role !== "assistant") continue;
    if (!message.streaming) return null;
    const last = message.parts[message.parts.length - 1];
    return last?.kind === "thinking" ? (last.text ?? "") : null;
  }
  return null;
}

export function BusyRow(props: { store: SessionStore }) {
  const transcript = useTranscript();
  const caption = createThinkingCaption();
  const store = props.store;
  const text = createMemo(() => {
    const pending = store.pendingInteraction();
    return busyText({
      sending: store.sending(),
      interactionTitle: pending.count > 0 ? pending.title : null,
      activity: store.currentActivity(),
      activityIntent: store.activityIntent() || null,
    });
  });
  const thinking = createMemo(() => {
    const source = newestThinking(store);
    return source === null ? "" : caption(source);
  });
  const elapsed = () => {
    const since = store.busySince();
    return since ? Math.max(0, Math.floor((transcript.now() - since) / 1000)) : 0;
  };
  const usage = () => {
    const u = store.currentTurnUsage();
    return u ? turnTokens(u.inputTokens, u.outputTokens) : "";
  };
  return (
    <div class="vask-busy" role="status">
      <span class="vask-busy-dot" />
      <span class="vask-busy-text">{text()}</span>
      <Show when={thinking()}>
        <span class="vask-busy-caption">{thinking()}</span>
      </Show>
      <span class="vask-busy-elapsed">{elapsed()}s</span>
      <Show when={usage()}>
        <span class="vask-busy-tokens">{usage()}</span>
      </Show>
    </div>
  );
}
