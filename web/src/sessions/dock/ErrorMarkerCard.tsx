import { Show, createEffect, onCleanup } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import type { SessionStore } from "../sessionStore";
import type { Marker } from "../types";
import { errorCard } from "./errorCards";
import type { RecoveryTarget } from "./recovery";
import { useSessionDock } from "./sessionDockStore";

// An error marker of the transcript as its card: the credit card with its recharge button, the
// provider cards, the retry of the last prompt, and the state of the automatic recovery.

/** The text of the session's last user message, if any. */
export function lastUserText(store: SessionStore): string | undefined {
  const timeline = store.timeline();
  for (let i = timeline.length - 1; i >= 0; i--) {
    const entry = timeline[i];
    if (entry.type !== "message") continue;
    const message = store.getMessage(entry.id);
    if (message?.role !== "user") continue;
    return message.parts
      .filter((p) => p.kind === "text")
      .map((p) => p.text ?? "")
      .join("");
  }
  return undefined;
}

export function recoveryTarget(
  store: SessionStore,
  resend: (id: string, text: string) => Promise<void>,
): RecoveryTarget {
  return {
    sessionId: store.sessionId,
    idle: () => !store.busy() && !store.sending(),
    resendLastUser: async () => {
      const text = lastUserText(store);
      if (text) await resend(store.sessionId, text);
    },
  };
}

/**
 * Hands each error marker that arrives after the page opened to the recovery while it is the
 * newest and no assistant reply follows it; a reply after it ends the recovery.
 */
export function watchRecovery(store: SessionStore): void {
  const dock = useSessionDock();
  const target = recoveryTarget(store, dock.resend);
  const known = new Set<string>();
  let ready = false;
  createEffect(() => {
    const timeline = store.timeline();
    const loading = store.loadingInitial();
    let newest: Marker | undefined;
    let replied = false;
    for (const entry of timeline) {
      if (entry.type === "marker") {
        const marker = store.getMarker(entry.id);
        if (marker?.kind === "error") ((newest = marker), (replied = false));
      } else if (newest && store.getMessage(entry.id)?.role === "assistant") replied = true;
    }
    if (!ready) {
      // What the history already held is not a new failure.
      if (loading) return;
      ready = true;
      for (const entry of timeline) if (entry.type === "marker") known.add(entry.id);
      return;
    }
    if (!newest) return;
    if (replied) return dock.recovery.noteReply(store.sessionId);
    if (known.has(newest.id)) return;
    known.add(newest.id);
    const error = isRecord(newest.error) ? newest.error : {};
    void dock.recovery.noteError(target, { id: newest.id, kind: errorCard(error, false).kind, error });
  });
  onCleanup(() => dock.recovery.forget(store.sessionId));
}

export function ErrorMarkerCard(props: { store: SessionStore; marker: Marker }) {
  const dock = useSessionDock();
  const error = () => (isRecord(props.marker.error) ? props.marker.error : {});
  const card = () => errorCard(error(), typeof error().messageId === "string");
  const retry = () => dock.recovery.retryState(props.store.sessionId);
  const rotation = () => dock.recovery.rotationState(props.store.sessionId);
  const target = recoveryTarget(props.store, dock.resend);
  // The recovery's state shows on the newest error card only.
  const newest = () => {
    const timeline = props.store.timeline();
    for (let i = timeline.length - 1; i >= 0; i--)
      if (timeline[i].type === "marker" && props.store.getMarker(timeline[i].id)?.kind === "error")
        return timeline[i].id === props.marker.id;
    return false;
  };
  const auto = () => newest() && (card().kind === "providerUnavailable" || card().kind === "rateLimited");
  return (
    <div class="vask-marker vask-marker-error vask-error-card" data-kind={card().kind} role="alert">
      <strong>{card().title}</strong>
      <Show when={card().body}>
        <p>{card().body}</p>
      </Show>
      <div class="vask-error-actions">
        <Show when={card().kind === "credits" && !card().providerId}>
          <button type="button" onClick={() => window.dispatchEvent(new CustomEvent("vask:open-recharge"))}>
            {t("session.error.recharge")}
          </button>
        </Show>
        <Show when={card().retryable && lastUserText(props.store) !== undefined}>
          <button type="button" onClick={() => void target.resendLastUser().catch(() => {})}>
            {t("common.retry")}
          </button>
        </Show>
      </div>
      <Show when={auto() && retry().dueAt !== null}>
        <div class="vask-error-auto">
          {t("session.error.providerUnavailableAuto", {
            seconds: Math.max(0, Math.ceil(((retry().dueAt ?? 0) - dock.now()) / 1000)),
            attempt: retry().failures,
          })}
          <button type="button" onClick={() => dock.recovery.interrupt(props.store.sessionId)}>
            {t("session.error.providerUnavailableStop")}
          </button>
        </div>
      </Show>
      <Show when={auto() && retry().interrupted}>
        <div class="vask-error-auto">{t("session.error.providerUnavailableStopped")}</div>
      </Show>
      <Show when={newest() && rotation()?.inFlight}>
        <div class="vask-error-rotation">
          {t("session.error.rotationStarting")}
          <button type="button" onClick={() => dock.recovery.interrupt(props.store.sessionId)}>
            {t("session.error.rotationStop")}
          </button>
        </div>
      </Show>
      <Show when={newest() && rotation()?.interrupted}>
        <div class="vask-error-rotation">{t("session.error.rotationStopped")}</div>
      </Show>
    </div>
  );
}
