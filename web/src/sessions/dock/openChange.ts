import { t } from "../../i18n";
import type { LinkChain } from "../../links";
import type { FileChange } from "./changes";
import type { ToastLevel } from "./sessionCommands";

// A file of the changes panel opens in the diff viewer when its change carries a diff, else as the
// file itself; both go through the link chain, which falls back to the desktop's opener.

export interface ChangeOpenerDeps {
  links: Pick<LinkChain, "openPath" | "openFileChanges">;
  toast(text: string, level: ToastLevel): void;
}

export function createChangeOpener(deps: ChangeOpenerDeps) {
  return async (change: FileChange): Promise<void> => {
    const result = change.diff
      ? await deps.links.openFileChanges({ ...change })
      : await deps.links.openPath(change.path);
    if (result.outcome === "dead") deps.toast(`${t("session.openPathFailed")}：${change.path}`, "warning");
    else if (result.fellBack) deps.toast(t("session.openSystemFallback"), "warning");
  };
}
