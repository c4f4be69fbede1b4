import { t } from "../i18n";
import type { HomeSelection } from "./homeSelection";
import { type PendingSubmissionStore, SUBMISSION_IN_PROGRESS } from "./pendingSubmission";

// Repairing a failed dependency by handing the engine's repair prompt to a new agent session. A
// repair already started with the same prompt is reopened instead of started twice.

export const REPAIR_PURPOSE = "memory-repair";
const STATE_CHANGED = new Set(["deps.in_progress", "deps.already_ready", "deps.unknown", "deps.failure_changed"]);

export interface RepairDeps {
  client: { repairDepPrompt(id: string): Promise<unknown> };
  submission: PendingSubmissionStore;
  selection: Pick<HomeSelection, "choice" | "thinkingLevel" | "workspace">;
  refresh(): Promise<void>;
  openSession(sessionId: string): void;
}

export type RepairOutcome =
  { kind: "opened"; sessionId: string } | { kind: "reopened"; sessionId: string } | { kind: "failed"; text: string };

const codeOf = (error: unknown) =>
  error && typeof error === "object" && typeof (error as { code?: unknown }).code === "string"
    ? (error as { code: string }).code
    : "";

export function createDependencyRepair(deps: RepairDeps) {
  let last: { prompt: string; sessionId: string } | undefined;

  async function stateChanged(): Promise<RepairOutcome> {
    await deps.refresh();
    return { kind: "failed", text: t("settings.deps.repairStateChanged") };
  }

  return {
    /** Whether this prompt's repair already has its session (the button then reopens it). */
    submittedFor: (prompt: string) => (last?.prompt === prompt ? last.sessionId : undefined),

    async repair(itemId: string): Promise<RepairOutcome> {
      let prompt: string;
      try {
        const answer = (await deps.client.repairDepPrompt(itemId)) as { text?: unknown } | null;
        if (typeof answer?.text !== "string" || !answer.text) throw new Error("empty repair prompt");
        prompt = answer.text;
      } catch (error) {
        if (STATE_CHANGED.has(codeOf(error))) return stateChanged();
        return { kind: "failed", text: t("settings.deps.repairFetchFailed") };
      }
      if (last?.prompt === prompt) {
        deps.openSession(last.sessionId);
        return { kind: "reopened", sessionId: last.sessionId };
      }
      const choice = deps.selection.choice();
      if (!choice) return { kind: "failed", text: t("settings.deps.repairNoModel") };
      const result = await deps.submission.submit(
        {
          text: prompt,
          attachments: [],
          model: choice.model,
          thinkingLevel: deps.selection.thinkingLevel(),
          workspace: deps.selection.workspace(),
          purpose: REPAIR_PURPOSE,
        },
        { protectExisting: true },
      );
      if (!result.ok) {
        if (result.code === SUBMISSION_IN_PROGRESS) return { kind: "failed", text: t("settings.deps.repairBusy") };
        if (STATE_CHANGED.has(result.code)) return stateChanged();
        return { kind: "failed", text: `${t("settings.deps.repairFailed")}：${result.message}` };
      }
      const sessionId = result.submission.sessionId as string;
      last = { prompt, sessionId };
      // The home's pending page is not involved: the repair's session opens directly.
      deps.submission.reset();
      deps.openSession(sessionId);
      return { kind: "opened", sessionId };
    },
  };
}

export type DependencyRepair = ReturnType<typeof createDependencyRepair>;
