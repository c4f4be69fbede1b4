import { For, Show, createMemo } from "solid-js";
import { language, t } from "../i18n";
import { copyText } from "../native/operations";
import type { SessionStore } from "../sessions/sessionStore";
import type { MessagePart, StoreMessage } from "../sessions/types";
import { branchSummaryOf } from "./buildRows";
import { compactionSaved, turnDuration } from "./formats";
import { SessionImage } from "./images/ImageStrip";
import { LocalImageSlots, MessageContext } from "./images/LocalImage";
import { useTranscriptActions } from "./sessionActionsPort";
import { MarkdownView } from "./markdown";
import { NarrationText, NarrationToggle, SpeakButton } from "./speech/SpeakButton";
import { createNarration } from "./speech/narration";
import { useTranscript } from "./transcriptStore";

// Rows drawn from one message or one of its parts.

const partOf = (message: StoreMessage | undefined, partId: string): MessagePart | undefined =>
  message?.parts.find((p) => p.id === partId);

function seconds(ms: number): string {
  return `${(Math.max(0, ms) / 1000).toFixed(1)}s`;
}

export function UserRow(props: { store: SessionStore; messageId: string }) {
  const message = props.store.useMessage(props.messageId);
  const actions = useTranscriptActions();
  const text = () => {
    const m = message();
    if (!m) return "";
    if (m.displaySource === "command" && m.displayText) return m.displayText;
    return m.parts
      .filter((p) => p.kind === "text")
      .map((p) => p.text ?? "")
      .join("\n");
  };
  return (
    <Show when={message()}>
      {(m) => (
        <div class="vask-user" classList={{ "vask-user-failed": m().failed === true }}>
          <div class="vask-user-badges">
            <Show when={m().synthetic}>
              <span class="vask-badge">{t("session.userSynthetic")}</span>
            </Show>
            <Show when={m().attribution}>
              <span class="vask-badge">{t("session.userAgentInjected", { agent: m().attribution ?? "" })}</span>
            </Show>
            <Show when={m().developer}>
              <span class="vask-badge" title={t("session.developer.hint")}>
                {t("session.developer.badge")}
              </span>
            </Show>
          </div>
          <div class="vask-user-text">{text()}</div>
          <Show
            when={!m().parts.some((p) => p.kind === "attachment" || p.kind === "image") && m().localAttachments?.length}
          >
            <div class="vask-user-local-attachments">{m().localAttachments?.length} 📎</div>
          </Show>
          <For each={m().parts.filter((p) => (p.kind === "attachment" || p.kind === "image") && p.attachment)}>
            {(part) => <SessionImage image={part.attachment!} />}
          </For>
          <Show when={m().failed}>
            <div class="vask-user-failure">
              <span>{m().failReason}</span>
              <button type="button" onClick={() => actions.retryPrompt?.(m().id)}>
                {t("common.retry")}
              </button>
              <button type="button" onClick={() => actions.removePrompt?.(m().id)}>
                {t("common.delete")}
              </button>
            </div>
          </Show>
        </div>
      )}
    </Show>
  );
}

export function SystemRow(props: { store: SessionStore; messageId: string }) {
  const message = props.store.useMessage(props.messageId);
  return (
    <div class="vask-system">
      {message()
        ?.parts.map((p) => p.text ?? "")
        .join("\n")}
    </div>
  );
}

export function BranchSummaryRow(props: { store: SessionStore; messageId: string }) {
  const message = props.store.useMessage(props.messageId);
  return (
    <div class="vask-branch">
      <strong>{t("session.branchSummary")}</strong>
      <MarkdownView source={(message() && branchSummaryOf(message()!)) ?? ""} workspace={props.store.workspace()} />
    </div>
  );
}

/** The length of the turn a reply ends: from the prompt before it to the reply's last part. */
function turnLength(store: SessionStore, message: StoreMessage): number | undefined {
  const timeline = store.timeline();
  const at = timeline.findIndex((e) => e.id === message.id);
  for (let i = at - 1; i >= 0; i--) {
    const before = timeline[i].type === "message" ? store.getMessage(timeline[i].id) : undefined;
    if (before?.role !== "user") continue;
    const end = Math.max(...message.parts.map((p) => p.endedAt ?? p.startedAt ?? message.createdAt), message.createdAt);
    return end > before.createdAt ? end - before.createdAt : undefined;
  }
  return undefined;
}

export function AssistantTextRow(props: { store: SessionStore; messageId: string; partId: string }) {
  const message = props.store.useMessage(props.messageId);
  const actions = useTranscriptActions();
  const part = createMemo(() => partOf(message(), props.partId));
  const isLast = () => {
    const parts = message()?.parts ?? [];
    const texts = parts.filter((p) => p.kind === "text");
    return texts[texts.length - 1]?.id === props.partId;
  };
  const settled = () => !message()?.streaming && isLast();
  const transcript = useTranscript();
  const narration = createNarration(() =>
    transcript.speech.digestOf(`${props.messageId}:${props.partId}`, part()?.text ?? "", props.store),
  );
  let text: HTMLDivElement | undefined;
  return (
    <div class="vask-assistant" data-streaming={message()?.streaming ? "1" : "0"}>
      <div class="vask-assistant-text" ref={text}>
        <MarkdownView
          source={part()?.text ?? ""}
          streaming={message()?.streaming}
          workspace={props.store.workspace()}
        />
      </div>
      <MessageContext.Provider value={{ store: props.store, messageId: props.messageId }}>
        <LocalImageSlots root={() => text} />
      </MessageContext.Provider>
      <Show when={settled()}>
        <div class="vask-assistant-actions">
          <button type="button" onClick={() => void copyText(part()?.text ?? "")}>
            {t("common.copy")}
          </button>
          <SpeakButton
            store={props.store}
            messageId={props.messageId}
            partId={props.partId}
            text={part()?.text ?? ""}
          />
          <NarrationToggle narration={narration} />
          <Show when={message() && turnLength(props.store, message()!)}>
            {(ms) => (
              <span class="vask-turn-duration">
                {t("session.turnDuration", { duration: turnDuration(ms(), language()) })}
              </span>
            )}
          </Show>
        </div>
        <NarrationText narration={narration} />
        <Show when={message()?.finishReason === "length"}>
          <div class="vask-assistant-note">
            {t("session.truncated")}
            <button type="button" onClick={() => actions.continueReply?.(props.messageId)}>
              {t("session.continue")}
            </button>
          </div>
        </Show>
        <Show when={message()?.finishReason === "aborted"}>
          <div class="vask-assistant-note">{t("session.aborted")}</div>
        </Show>
      </Show>
    </div>
  );
}

export function ThinkingRow(props: { store: SessionStore; messageId: string; partId: string }) {
  const transcript = useTranscript();
  const message = props.store.useMessage(props.messageId);
  const part = createMemo(() => partOf(message(), props.partId));
  const key = `${props.messageId}:${props.partId}`;
  const live = () => message()?.streaming === true && part()?.endedAt === undefined;
  const duration = () => {
    const p = part();
    if (!p?.startedAt) return "";
    return seconds((p.endedAt ?? (live() ? transcript.now() : p.startedAt)) - p.startedAt);
  };
  return (
    <div class="vask-thinking">
      <button
        type="button"
        class="vask-thinking-toggle"
        aria-expanded={props.store.thinkingOpen(key)}
        onClick={() => props.store.toggleThinking(key)}
      >
        {live()
          ? t("session.thinkingLive", { duration: duration() })
          : t("session.thinkingDone", { duration: duration() })}
      </button>
      <Show when={props.store.thinkingOpen(key)}>
        <div class="vask-thinking-text">{part()?.text ?? ""}</div>
      </Show>
    </div>
  );
}

export function PartRow(props: { store: SessionStore; messageId: string; partId: string; type: string }) {
  const message = props.store.useMessage(props.messageId);
  const part = createMemo(() => partOf(message(), props.partId));
  return (
    <Show when={part()}>
      {(p) => {
        switch (props.type) {
          case "redacted":
            return (
              <div class="vask-redacted" title={t("session.redactedThinkingHint")}>
                {t("session.redactedThinking")}
              </div>
            );
          case "image":
            return p().attachment ? <SessionImage image={p().attachment!} /> : null;
          case "compaction-part": {
            const saved = compactionSaved(
              p().tokensBefore,
              (p().data as { tokensAfter?: unknown } | undefined)?.tokensAfter,
            );
            return (
              <div class="vask-compaction">
                {p().compactionReason === "auto" ? t("session.compactionAuto") : t("session.compactionManual")}
                <Show when={saved !== null}>
                  <span> · {t("session.compactionSaved", { percent: saved ?? 0 })}</span>
                </Show>
                <Show when={p().summary || p().shortSummary}>
                  <details>
                    <summary>{t("session.compactionSummary")}</summary>
                    <MarkdownView source={p().summary ?? p().shortSummary ?? ""} />
                  </details>
                </Show>
              </div>
            );
          }
          case "command-part":
            return <div class="vask-command">{p().command}</div>;
          default:
            return <div class="vask-fallback">{t("session.fallback.unknown", { type: p().label ?? p().kind })}</div>;
        }
      }}
    </Show>
  );
}
