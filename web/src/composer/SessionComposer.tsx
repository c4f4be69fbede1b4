import { Show } from "solid-js";
import { t } from "../i18n";
import { createSessionRuntimeOperationId } from "../services/agent/ids";
import type { SessionStore } from "../sessions/sessionStore";
import { Composer, type ComposerApi } from "./Composer";
import { useComposer } from "./composerStore";
import { autocompleteContext, recentTurns, sessionModel, sessionThinkingLevel } from "./sessionContext";
import { createSessionRuntime } from "./sessionRuntime";

/** The composer under a session's transcript. */
export function SessionComposer(props: { store: SessionStore; imagesSeen?: boolean; ref?(api: ComposerApi): void }) {
  const composer = useComposer();
  const store = props.store;
  const runtime = createSessionRuntime({
    sessionId: store.sessionId,
    client: composer.client,
    clock: composer.clock,
    newOperationId: createSessionRuntimeOperationId,
    refresh: () => store.refreshSession(),
    model: () => sessionModel(store.meta()),
    thinkingLevel: () => sessionThinkingLevel(store.meta()),
    toast: composer.toast,
    busyText: () => t("session.modelSwitching"),
  });
  return (
    <Composer
      place="session"
      draftPlace={{ kind: "session", sessionId: store.sessionId }}
      historyScope={store.workspace()}
      sending={store.sending()}
      loadDraft={(place) => (place.kind === "session" ? composer.sessionDraft(place.sessionId) : undefined)}
      onDraftChange={(draft) => composer.setSessionDraft(store.sessionId, draft)}
      send={async (prompt) => {
        const sendPrompt = composer.handOff().sendPrompt;
        if (!sendPrompt) return false;
        await sendPrompt(store.sessionId, prompt);
        return true;
      }}
      runAction={(action, argument) => composer.handOff().runSlashAction?.(store.sessionId, action, argument)}
      context={(config) => autocompleteContext(store, config)}
      recentTurns={() => recentTurns(store, 4)}
      suggestion={() => composer.handOff().suggestion?.(store.sessionId) ?? ""}
      imagesSeen={props.imagesSeen}
      ref={props.ref}
      chips={
        // The model and thinking pickers take these chips over; until then they show the values.
        <>
          <span class="vask-composer-chip" data-chip="model" title={t("session.modelTip")}>
            {runtime.model()?.modelId ?? ""}
          </span>
          <Show when={runtime.thinkingLevel()}>
            <span class="vask-composer-chip" data-chip="thinking" title={t("session.thinkingTip")}>
              {runtime.thinkingLevel()}
            </span>
          </Show>
        </>
      }
    />
  );
}
