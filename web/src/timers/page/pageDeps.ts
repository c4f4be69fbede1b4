import type { ModelCatalogue } from "../../models/catalogue";
import { pickWorkspaceFolderOutcome } from "../../native/operations";
import { agentApi } from "../../services/agent";
import { navigateInFrame } from "../../shell/frameNavigation";
import { systemClock } from "../../shared/clock";
import type { WorkspaceStore } from "../../workspaces/workspaceStore";
import type { FolderPick, TimersPageDeps } from "./types";

/**
 * The shell's folder picker in the page's terms: a cancel keeps the field as it is, while no shell
 * or a failed picker sends the user to the in-page browser.
 */
export async function pickFolderInShell(current: string): Promise<FolderPick> {
  const outcome = await pickWorkspaceFolderOutcome(current || null);
  if (outcome.kind === "picked") return { path: outcome.path };
  return outcome.kind === "cancelled" ? "cancelled" : "unavailable";
}

/** The page's links to the window: the window's model catalogue and workspace store, the engine, the frame. */
export function createTimersPageDeps(stores: { models: ModelCatalogue; workspaces: WorkspaceStore }): TimersPageDeps {
  return {
    models: stores.models,
    workspace: () => stores.workspaces.workspace(),
    pickFolder: pickFolderInShell,
    listDirs: (path) => agentApi.listDirs(path),
    // No local service names the machine to the page, so the page's own host stands in.
    hostname: () => window.location.hostname || "localhost",
    now: () => systemClock.now(),
    openSession(sessionId) {
      window.dispatchEvent(new CustomEvent("vask:exit-preview-fullscreen"));
      navigateInFrame(`/session/${encodeURIComponent(sessionId)}`);
    },
    setInterval: (callback, ms) => systemClock.setInterval(callback, ms),
    clearInterval: (handle) => systemClock.clearInterval(handle),
  };
}
