import { Show, createSignal, createUniqueId, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { type WindowPlatform, detectWindowPlatform } from "../chrome/platform";
import { t } from "../i18n";
import { useWorkspaces } from "./workspaceStore";

const thisPlatform = (): WindowPlatform =>
  typeof navigator === "undefined"
    ? "unknown"
    : detectWindowPlatform(navigator.platform ?? "", navigator.userAgent ?? "");

/**
 * Shown while the workspace store holds an access problem. The settings button opens a macOS
 * preference page, which no other system has, so it is offered on macOS only.
 */
export function WorkspaceAccessDialog(props: { platform?: WindowPlatform }) {
  const workspaces = useWorkspaces();
  const platform = () => props.platform ?? thisPlatform();
  return (
    <Show when={workspaces.accessProblem()}>
      {(problem) => {
        const titleId = createUniqueId();
        const bodyId = createUniqueId();
        const [moving, setMoving] = createSignal(false);
        let first: HTMLButtonElement | undefined;
        onMount(() => first?.focus());
        const relocate = async () => {
          setMoving(true);
          try {
            await workspaces.relocateWorkspace();
          } finally {
            setMoving(false);
          }
        };
        return (
          <Portal mount={document.body}>
            <div class="vask-dialog-overlay vask-workspace-access-overlay">
              <div
                class="vask-dialog vask-workspace-access"
                role="alertdialog"
                aria-modal="true"
                aria-labelledby={titleId}
                aria-describedby={bodyId}
              >
                <h2 id={titleId} class="vask-dialog-title">
                  {t("workspace.permission.title")}
                </h2>
                <p id={bodyId} class="vask-dialog-message">
                  {t("workspace.permission.body")}
                </p>
                <Show when={problem().message}>
                  <p class="vask-dialog-message vask-workspace-access-detail">{problem().message}</p>
                </Show>
                <div class="vask-dialog-actions">
                  <button
                    ref={first}
                    type="button"
                    class="vask-dialog-button"
                    onClick={() => workspaces.clearWorkspaceAccessProblem()}
                  >
                    {t("workspace.permission.dismiss")}
                  </button>
                  <Show when={problem().relocatePath}>
                    <button
                      type="button"
                      class="vask-dialog-button"
                      disabled={moving()}
                      onClick={() => void relocate()}
                    >
                      {t("workspace.permission.relocate")}
                    </button>
                  </Show>
                  <Show when={platform() === "macos"}>
                    <button
                      type="button"
                      class="vask-dialog-button vask-dialog-button--primary"
                      onClick={() => workspaces.openAccessSettings()}
                    >
                      {t("workspace.permission.openSettings")}
                    </button>
                  </Show>
                </div>
              </div>
            </div>
          </Portal>
        );
      }}
    </Show>
  );
}
