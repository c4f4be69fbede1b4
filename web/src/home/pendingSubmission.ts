import { type Accessor, createSignal } from "solid-js";
import type { ModelRef } from "../models/catalogue";
import type { PromptAttachment } from "../services/agent/attachments";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";

// The one new session a window is starting. Its page shows it at once; the engine may take a
// while to make the session. A retry of a failed start repeats the same request id, so the engine
// can tell it already has the prompt and not run it twice.

export type SubmissionStatus = "idle" | "creating" | "ready" | "error";

export interface SubmissionInput {
  text: string;
  attachments: readonly PromptAttachment[];
  model: ModelRef;
  thinkingLevel: string;
  workspace: string | null;
  purpose?: string;
}

export interface Submission extends SubmissionInput {
  status: Exclude<SubmissionStatus, "idle">;
  since: number;
  clientRequestId: string;
  sessionId?: string;
  error?: string;
  errorCode?: string;
}

export const SUBMISSION_IN_PROGRESS = "submission.in_progress";
export const PROMPT_ACCEPTANCE_UNKNOWN = "prompt.acceptance_unknown";

export interface SubmissionClient {
  createSession(input: {
    model: ModelRef;
    clientRequestId: string;
    purpose?: string;
    workspace?: string;
  }): Promise<unknown>;
  prompt(sessionId: string, body: Record<string, unknown>): Promise<unknown>;
  getReconcile(sessionId: string, mode: string): Promise<unknown>;
}

export interface PendingSubmissionDeps {
  client: SubmissionClient;
  clock: Clock;
  newRequestId(): string;
  isPromptAccepted(answer: unknown): boolean;
}

export type SubmitResult =
  { ok: true; submission: Submission } | { ok: false; code: string; message: string; submission?: Submission };

const sameAttachments = (a: readonly PromptAttachment[], b: readonly PromptAttachment[]) =>
  a.length === b.length &&
  a.every((x, i) => x.mime === b[i].mime && x.name === b[i].name && x.url === b[i].url && x.size === b[i].size);

/** Whether two submissions ask for the same thing (the engine would run the same prompt). */
export function sameSubmission(a: SubmissionInput, b: SubmissionInput): boolean {
  return (
    a.text === b.text &&
    (a.purpose ?? "") === (b.purpose ?? "") &&
    a.model.providerId === b.model.providerId &&
    a.model.modelId === b.model.modelId &&
    a.thinkingLevel === b.thinkingLevel &&
    (a.workspace ?? "") === (b.workspace ?? "") &&
    sameAttachments(a.attachments, b.attachments)
  );
}

function failureOf(error: unknown): { message: string; code?: string } {
  const record = (error && typeof error === "object" ? error : {}) as { message?: unknown; code?: unknown };
  const message = typeof record.message === "string" && record.message ? record.message : String(error);
  return { message, code: typeof record.code === "string" && record.code ? record.code : undefined };
}

export interface PendingSubmissionStore {
  current: Accessor<Submission | undefined>;
  status: Accessor<SubmissionStatus>;
  /**
   * Starts (or joins, or retries) the submission. `protectExisting` refuses whenever another one is
   * under way or waiting to be taken, except a failed one of the same content (a repair's retry).
   */
  submit(input: SubmissionInput, options?: { protectExisting?: boolean }): Promise<SubmitResult>;
  /**
   * Back to idle: the session page took it, or the home put a failed one back into its composer.
   * A failed one is still remembered, so sending the same content again is its retry.
   */
  reset(): void;
}

export function createPendingSubmission(deps: PendingSubmissionDeps): PendingSubmissionStore {
  const [current, setCurrent] = createSignal<Submission | undefined>(undefined);
  let running: { submission: Submission; done: Promise<SubmitResult> } | undefined;
  let lastFailed: Submission | undefined;

  async function run(submission: Submission, reconcileFirst: boolean): Promise<SubmitResult> {
    const update = (patch: Partial<Submission>) => {
      Object.assign(submission, patch);
      if (current() === submission || current()?.clientRequestId === submission.clientRequestId)
        setCurrent({ ...submission });
    };
    try {
      if (reconcileFirst && submission.sessionId) {
        // A light look first: the engine's record of the session settles what the failure left open.
        await deps.client.getReconcile(submission.sessionId, "light");
      }
      if (!submission.sessionId) {
        const created = await deps.client.createSession({
          model: submission.model,
          clientRequestId: submission.clientRequestId,
          purpose: submission.purpose,
          workspace: submission.workspace ?? undefined,
        });
        const id = (created as { id?: unknown } | null)?.id;
        if (typeof id !== "string" || !id)
          throw Object.assign(new Error("session id missing"), { code: "session.invalid" });
        update({ sessionId: id });
      }
      const answer = await deps.client.prompt(submission.sessionId as string, {
        text: submission.text,
        clientRequestId: submission.clientRequestId,
        attachments: submission.attachments.length > 0 ? submission.attachments : undefined,
        model: submission.model,
        thinkingLevel: submission.thinkingLevel,
      });
      if (!deps.isPromptAccepted(answer))
        throw Object.assign(new Error(PROMPT_ACCEPTANCE_UNKNOWN), { code: PROMPT_ACCEPTANCE_UNKNOWN });
      update({ status: "ready", error: undefined, errorCode: undefined });
      lastFailed = undefined;
      return { ok: true, submission: { ...submission } };
    } catch (error) {
      const failure = failureOf(error);
      update({ status: "error", error: failure.message, errorCode: failure.code });
      lastFailed = { ...submission };
      return { ok: false, code: failure.code ?? "", message: failure.message, submission: { ...submission } };
    } finally {
      if (running?.submission === submission) running = undefined;
    }
  }

  return {
    current,
    status: () => current()?.status ?? "idle",
    submit(input, options = {}) {
      const existing = current();
      if (running && existing?.status === "creating") {
        if (!options.protectExisting && sameSubmission(running.submission, input)) return running.done;
        return Promise.resolve({ ok: false, code: SUBMISSION_IN_PROGRESS, message: SUBMISSION_IN_PROGRESS });
      }
      const failed = existing?.status === "error" ? existing : existing ? undefined : lastFailed;
      const retry = failed && sameSubmission(failed, input) ? failed : undefined;
      if (options.protectExisting && existing && !retry)
        return Promise.resolve({ ok: false, code: SUBMISSION_IN_PROGRESS, message: SUBMISSION_IN_PROGRESS });
      const submission: Submission = {
        ...input,
        attachments: [...input.attachments],
        status: "creating",
        since: retry ? retry.since : deps.clock.now(),
        clientRequestId: retry ? retry.clientRequestId : deps.newRequestId(),
        sessionId: retry?.sessionId,
      };
      setCurrent({ ...submission });
      const entry = { submission, done: Promise.resolve<SubmitResult>({ ok: false, code: "", message: "" }) };
      running = entry;
      entry.done = run(submission, !!retry?.sessionId);
      return entry.done;
    },
    reset() {
      running = undefined;
      setCurrent(undefined);
    },
  };
}

export const [PendingSubmissionProvider, usePendingSubmission] =
  createStoreContext<PendingSubmissionStore>("usePendingSubmission");
