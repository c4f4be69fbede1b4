import { type Accessor, createSignal } from "solid-js";
import type { FolderPick } from "../native/operations";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";
import { type DependencyStore, type DependencyStoreDeps, createDependencyStore } from "./dependencies";
import { type DefenderActions, type DefenderClient, createDefenderActions } from "./defenderOffer";
import { type DependencyRepair, type RepairDeps, createDependencyRepair } from "./dependencyRepair";
import { type HomeSelection, type HomeSelectionDeps, createHomeSelection } from "./homeSelection";
import { type MemoryBinding, type MemoryBindingClient, createMemoryBinding } from "./memoryBinding";
import { type PersonaDeps, type PersonaOnboarding, createPersonaOnboarding } from "./personaOnboarding";
import { type PendingSubmissionDeps, type PendingSubmissionStore, createPendingSubmission } from "./pendingSubmission";
import { type TimersSummarySource, emptyTimersSource } from "./timersEntry";
import { type VcsChip, decodeVcs } from "../shared/vcs";

// The home's state for one window: the model selection, the session being started, the folder
// operations of the workspace picker and the dependency list behind the memory banner.

export interface FolderListing {
  path: string;
  parent: string | null;
  dirs: { name: string; path: string }[];
}

export function decodeFolderListing(answer: unknown): FolderListing {
  if (!isRecord(answer) || typeof answer.path !== "string") throw new Error("invalid folder listing");
  const dirs = Array.isArray(answer.dirs) ? answer.dirs : [];
  return {
    path: answer.path,
    parent: typeof answer.parent === "string" && answer.parent ? answer.parent : null,
    dirs: dirs.flatMap((dir) =>
      isRecord(dir) && typeof dir.path === "string"
        ? [{ path: dir.path, name: typeof dir.name === "string" && dir.name ? dir.name : dir.path }]
        : [],
    ),
  };
}

export interface HomeStoreDeps {
  selection: HomeSelectionDeps;
  submission: PendingSubmissionDeps;
  folders: {
    pickNative(current: string | null): Promise<FolderPick>;
    listDirs(path: string): Promise<unknown>;
    /** The engine's workspace record; the home reads its version-control list. */
    getWorkspace(): Promise<unknown>;
  };
  dependencies: DependencyStoreDeps;
  persona: PersonaDeps;
  repair: Pick<RepairDeps, "client" | "openSession">;
  defender: { client: DefenderClient; newRequestId(): string };
  /** Copies a text to the clipboard; false when nothing could copy it. */
  copy(text: string): Promise<boolean>;
  memoryBinding: {
    client: MemoryBindingClient;
    toast(text: string, level: "info" | "success" | "warning" | "error"): void;
  };
  /** The timers module's read-only summary; empty until the timers area provides one. */
  timers?: TimersSummarySource;
}

export interface HomeStore {
  selection: HomeSelection;
  submission: PendingSubmissionStore;
  dependencies: DependencyStore;
  persona: PersonaOnboarding;
  repair: DependencyRepair;
  defender: DefenderActions;
  /** Copies a dependency's repair prompt (or the core diagnostic's text while it blocks). */
  copyRepairPrompt(itemId: string): Promise<boolean>;
  memoryBinding: MemoryBinding;
  timers: TimersSummarySource;
  vcs: Accessor<VcsChip[]>;
  /** Reads the workspace's version-control list again (after a switch); a failure keeps none. */
  loadVcs(): Promise<void>;
  pickFolder(current: string | null): Promise<FolderPick>;
  listFolders(path: string): Promise<FolderListing>;
}

export function createHomeStore(deps: HomeStoreDeps): HomeStore {
  const selection = createHomeSelection(deps.selection);
  const submission = createPendingSubmission(deps.submission);
  const dependencies = createDependencyStore(deps.dependencies);
  const [vcs, setVcs] = createSignal<VcsChip[]>([]);
  let vcsRead = 0;
  return {
    vcs,
    async loadVcs() {
      const read = ++vcsRead;
      let next: VcsChip[] = [];
      try {
        next = decodeVcs(await deps.folders.getWorkspace());
      } catch {
        // no chips rather than another workspace's
      }
      if (read === vcsRead) setVcs(next);
    },
    selection,
    submission,
    dependencies,
    async copyRepairPrompt(itemId) {
      const blocking = dependencies.coreDiagnostic();
      if (blocking) return deps.copy(blocking.copyText);
      try {
        const answer = (await deps.repair.client.repairDepPrompt(itemId)) as { text?: unknown } | null;
        return typeof answer?.text === "string" && answer.text ? deps.copy(answer.text) : false;
      } catch {
        return false;
      }
    },
    defender: createDefenderActions({ ...deps.defender, refresh: dependencies.refresh }),
    repair: createDependencyRepair({ ...deps.repair, submission, selection, refresh: dependencies.refresh }),
    persona: createPersonaOnboarding(deps.persona),
    memoryBinding: createMemoryBinding(deps.memoryBinding),
    timers: deps.timers ?? emptyTimersSource,
    pickFolder: (current) => deps.folders.pickNative(current),
    listFolders: async (path) => decodeFolderListing(await deps.folders.listDirs(path)),
  };
}

export const [HomeProvider, useHome] = createStoreContext<HomeStore>("useHome");
