import { useNavigate } from "@solidjs/router";
import { For, Show, createEffect, on, onCleanup, onMount } from "solid-js";
import type { ComposerApi } from "../composer/Composer";
import { HomeComposer } from "../composer/HomeComposer";
import { chipsWidth } from "../composer/SessionComposer";
import type { ComposerPrompt } from "../composer/composerStore";
import { useComposer } from "../composer/composerStore";
import { t } from "../i18n";
import { useModelCatalogue } from "../models/catalogue";
import { createChipFit } from "../models/chipFit";
import { ModelPicker } from "../models/ModelPicker";
import { ThinkingPicker } from "../models/ThinkingPicker";
import { useWorkspaces } from "../workspaces/workspaceStore";
import { useAuthIssue } from "../auth/AuthGuard";
import { CloudLoginStatus } from "./CloudLoginStatus";
import { MemoryBanner } from "./MemoryBanner";
import { PENDING_SESSION_PATH } from "./PendingSessionView";
import { TimersEntry } from "./TimersEntry";
import { WorkspacePicker } from "./WorkspacePicker";
import { useHome } from "./homeStore";
import { ActivityCard } from "./activity/ActivityCard";
import { useActivity } from "./activity/activityStore";
import { vcsChipText } from "../shared/vcs";
import { type SubmissionInput, sameSubmission } from "./pendingSubmission";
import "./home.css";

const REPAIR_PURPOSE = "memory-repair";

/** The agent area's "/": pick a workspace and a model, type a goal, and a new session starts. */
export function HomeView() {
  const home = useHome();
  const selection = home.selection;
  const submission = home.submission;
  const workspaces = useWorkspaces();
  const catalogue = useModelCatalogue();
  const composerStore = useComposer();
  const navigate = useNavigate();
  const auth = useAuthIssue();
  const activity = useActivity();
  let composer: ComposerApi | undefined;

  const workspace = () => workspaces.workspace().current;
  const { fit, chipArea } = createChipFit((level) =>
    chipsWidth(level, workspace() ?? undefined, selection.model()?.label ?? ""),
  );

  onMount(() => {
    void catalogue.load();
    void workspaces.refreshWorkspace();
    // A start that failed comes back into the composer to be sent again (the same text retries it).
    const failed = submission.current();
    if (failed?.status === "error" && failed.purpose !== REPAIR_PURPOSE) {
      composer?.fill(failed.text);
      for (const attachment of failed.attachments) composer?.addSketch(attachment);
      submission.reset();
    }
    const stopPolling = selection.poll(() => document.visibilityState === "visible");
    const stopDependencies = home.dependencies.watch();
    const reread = () => {
      if (document.visibilityState === "visible") void selection.refresh();
    };
    window.addEventListener("focus", reread);
    document.addEventListener("visibilitychange", reread);
    activity.enter();
    const enterAgain = () => activity.enter();
    window.addEventListener("vask:newSessionViewOpened", enterAgain);
    onCleanup(() => {
      window.removeEventListener("vask:newSessionViewOpened", enterAgain);
      activity.leave();
      stopPolling();
      stopDependencies();
      window.removeEventListener("focus", reread);
      document.removeEventListener("visibilitychange", reread);
    });
  });

  createEffect(
    on(workspace, (path) => {
      void selection.setWorkspace(path);
      void home.loadVcs();
    }),
  );
  createEffect(
    on(
      () => catalogue.status(),
      (status) => {
        if (status === "ready") selection.announce();
      },
    ),
  );

  async function send(prompt: ComposerPrompt): Promise<boolean> {
    const text = prompt.text.trim();
    if (!text && prompt.attachments.length === 0) return false;
    const choice = selection.choice();
    if (!selection.ready() || !choice) {
      const problem = selection.error();
      if (problem) composerStore.toast(problem, "error");
      return false;
    }
    const input: SubmissionInput = {
      text,
      attachments: prompt.attachments,
      model: choice.model,
      thinkingLevel: selection.thinkingLevel(),
      workspace: workspace(),
    };
    const running = submission.current();
    if (running?.status === "creating" && !sameSubmission(running, input)) {
      composerStore.toast(t("settings.deps.repairBusy"), "warning");
      return false;
    }
    void submission.submit(input);
    navigate(PENDING_SESSION_PATH);
    return true;
  }

  return (
    <div class="vask-agent-home" data-route="home">
      <p class="vask-home-subtitle">{t("home.subtitle")}</p>
      <CloudLoginStatus issue={auth.issue()} reauthenticate={auth.reauthenticate} />
      <Show when={catalogue.status() === "ready" && catalogue.models().length === 0}>
        <div class="vask-home-notice" data-kind="no-provider">
          <span>{t("home.noProvider")}</span>
          <button type="button" onClick={() => composerStore.navigate("/settings")}>
            {t("home.noProviderAction")}
          </button>
        </div>
      </Show>
      <Show when={catalogue.status() === "error"}>
        <div class="vask-home-notice" data-kind="models-error">
          <span>{t("home.modelsEmpty")}</span>
          <button type="button" onClick={() => void catalogue.load(true)}>
            {t("common.retry")}
          </button>
          <button type="button" onClick={() => composerStore.navigate("/settings")}>
            {t("home.modelsEmptyAction")}
          </button>
        </div>
      </Show>
      <Show when={selection.error()}>
        {(problem) => (
          <div class="vask-home-notice" data-kind="selection" role="alert">
            <span>{problem()}</span>
            <button type="button" onClick={() => void selection.refresh()}>
              {t("common.retry")}
            </button>
          </div>
        )}
      </Show>
      <MemoryBanner />
      <ActivityCard append={(text) => composer?.append(text) ?? false} toast={composerStore.toast} />
      <HomeComposer
        workspace={workspace()}
        sending={submission.status() === "creating"}
        onSend={send}
        modelSeesImages={selection.model()?.capabilities.vision}
        ref={(api) => (composer = api)}
        chips={
          <span class="vask-home-chips" ref={chipArea}>
            <Show when={fit().showWorkspace}>
              <WorkspacePicker level={fit().level} compact={fit().density === "tight"} toast={composerStore.toast} />
            </Show>
            <ModelPicker
              providers={catalogue.providers()}
              models={catalogue.models()}
              selected={selection.choice()?.model}
              compact={fit().level === 2}
              speedOf={catalogue.speedOf}
              onSelect={(model) => void selection.chooseModel({ providerId: model.providerId, modelId: model.modelId })}
            />
            <ThinkingPicker
              model={selection.model()}
              value={selection.thinkingLevel()}
              onChange={(level) => void selection.chooseThinking(level)}
            />
          </span>
        }
      />
      <Show when={home.vcs().length > 0}>
        <div class="vask-home-vcs">
          <For each={home.vcs()}>
            {(vcs) => (
              <span class="vask-chip vask-vcs-chip" data-vcs={vcs.type} title={`${vcs.type} ${vcs.repoRoot}`}>
                {vcsChipText(vcs)}
              </span>
            )}
          </For>
        </div>
      </Show>
      <TimersEntry open={(path) => composerStore.navigate(path)} />
    </div>
  );
}
