import { useNavigate } from "@solidjs/router";
import { Show, createEffect, onCleanup, untrack } from "solid-js";
import { useComposer } from "../composer/composerStore";
import { t } from "../i18n";
import { type SessionLease, useSessionManager } from "../sessions/sessionManager";
import { useWorkspaces } from "../workspaces/workspaceStore";
import { useHome } from "./homeStore";

export const PENDING_SESSION_PATH = "/session/__pending__";
const PERMISSION_DENIED = "workspace.permission_denied";

/**
 * The page of a session being started from the home: it shows the prompt at once, and when the
 * engine has taken it hands the new session's store that prompt as its first, optimistic message.
 */
export function PendingSessionView() {
  const home = useHome();
  const sessions = useSessionManager();
  const workspaces = useWorkspaces();
  const composer = useComposer();
  const navigate = useNavigate();
  let lease: SessionLease | undefined;
  let done = false;
  onCleanup(() => lease?.release());

  createEffect(() => {
    const submission = home.submission.current();
    if (done) return;
    untrack(() => {
      if (!submission) {
        done = true;
        navigate("/", { replace: true });
      } else if (submission.status === "ready" && submission.sessionId) {
        done = true;
        // Held until this page goes, so the store (and its optimistic prompt) outlives the switch.
        lease = sessions.lease(submission.sessionId, {
          text: submission.text,
          attachments: submission.attachments,
          since: submission.since,
          clientRequestId: submission.clientRequestId,
          workspace: submission.workspace ?? undefined,
        });
        navigate(`/session/${encodeURIComponent(submission.sessionId)}`, { replace: true });
        home.submission.reset();
      } else if (submission.status === "error") {
        done = true;
        if (submission.errorCode === PERMISSION_DENIED)
          workspaces.raiseWorkspaceAccessProblem(submission.error ?? PERMISSION_DENIED);
        else composer.toast(`${t("home.createFailed")}：${submission.error ?? ""}`, "error");
        navigate("/", { replace: true });
      }
    });
  });

  return (
    <div class="vask-agent-pending" data-route="pending">
      <Show when={home.submission.current()}>
        {(submission) => (
          <div class="vask-pending-prompt">
            <p>{submission().text}</p>
            <span class="vask-pending-spinner" aria-busy="true" />
          </div>
        )}
      </Show>
    </div>
  );
}
