import { Show, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { type ModelCatalogue, useModelCatalogue } from "../models/catalogue";
import { type ChipFit, createChipFit, workspaceChipLabel } from "../models/chipFit";
import { ModelPicker } from "../models/ModelPicker";
import { ThinkingPicker } from "../models/ThinkingPicker";
import type { ThinkingLevel } from "../models/thinking";
import { createSessionRuntimeOperationId } from "../services/agent/ids";
import { useSessionManager } from "../sessions/sessionManager";
import type { SessionStore } from "../sessions/sessionStore";
import { Composer, type ComposerApi } from "./Composer";
import { useComposer } from "./composerStore";
import { autocompleteContext, recentTurns, sessionModel, sessionThinkingLevel } from "./sessionContext";
import { type ModelChoice, createSessionRuntime } from "./sessionRuntime";

// Chip widths for the fit, from the labels' lengths: the toolbar cannot measure chips it has not
// drawn yet, and a few pixels of error only move the step at which a chip shortens.
const CHAR_PX = 7.5;
const CHIP_PADDING_PX = 26;
const THINKING_CHIP_PX = 72;

export function chipsWidth(fit: ChipFit, workspace: string | undefined, modelLabel: string): number {
  const workspaceWidth = fit.showWorkspace
    ? workspaceChipLabel(workspace, fit.level).length * CHAR_PX + CHIP_PADDING_PX
    : 0;
  const modelText = fit.level === 2 ? modelLabel.split(/[\s/-]/)[0] : modelLabel;
  return workspaceWidth + modelText.length * CHAR_PX + CHIP_PADDING_PX + THINKING_CHIP_PX;
}

const modelLabel = (catalogue: ModelCatalogue, model: ModelChoice | undefined) =>
  catalogue.find(model)?.label ?? model?.modelId ?? "";

/** The composer under a session's transcript, with the session's workspace, model and thinking chips. */
export function SessionComposer(props: { store: SessionStore; ref?(api: ComposerApi): void }) {
  const composer = useComposer();
  const catalogue = useModelCatalogue();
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
  onMount(() => void catalogue.load());
  const { fit, chipArea } = createChipFit((level) =>
    chipsWidth(level, store.workspace(), modelLabel(catalogue, runtime.model())),
  );
  const current = () => catalogue.find(runtime.model());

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
      stop={composer.handOff().stopControl?.(store.sessionId)}
      imagesSeen={current()?.capabilities.vision !== false}
      ref={props.ref}
      chips={
        <span class="vask-composer-session-chips" ref={chipArea}>
          <Show when={fit().showWorkspace && store.workspace()}>
            <span
              class="vask-composer-chip"
              data-chip="workspace"
              title={`${store.workspace()}\n${t("workspace.lockedTip")}`}
            >
              {workspaceChipLabel(store.workspace(), fit().level)}
            </span>
          </Show>
          <span title={runtime.switching() ? t("session.modelSwitching") : t("session.modelTip")}>
            <ModelPicker
              providers={catalogue.providers()}
              models={catalogue.models()}
              selected={runtime.model()}
              compact={fit().level === 2}
              speedOf={catalogue.speedOf}
              onSelect={(model) => void runtime.chooseModel({ providerId: model.providerId, modelId: model.modelId })}
            />
          </span>
          <span title={t("session.thinkingTip")}>
            <ThinkingPicker
              model={current()}
              value={(runtime.thinkingLevel() ?? "off") as ThinkingLevel}
              onChange={(level) => void runtime.chooseThinkingLevel(level)}
            />
          </span>
        </span>
      }
    />
  );
}

/** The session composer for a session by id, holding the session's store while it is shown. */
export function SessionComposerFor(props: { sessionId: string; workspace?: string; ref?(api: ComposerApi): void }) {
  const lease = useSessionManager().lease(props.sessionId, { workspace: props.workspace });
  onCleanup(() => lease.release());
  return <SessionComposer store={lease.store} ref={props.ref} />;
}
