import { createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import type { PromptAttachment } from "../services/agent/attachments";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import type { Draft, DraftStorage } from "./drafts";
import {
  AUTOCOMPLETE_DEFAULTS,
  AUTOCOMPLETE_SWITCH_KEY,
  type AutocompleteConfig,
  autocompleteConfig,
} from "./ghostText";
import { type CommandWriter, migrateLegacyTemplates } from "./legacyTemplates";
import type { MentionInputHandle } from "./mentions/MentionInput";
import type { MentionPickers } from "./mentions/MentionPickers";
import type { SessionRuntimeClient } from "./sessionRuntime";
import { type EngineCommand, type SlashAction, readCommands } from "./slash";

// What the composers of a window share: the auxiliary model's settings and calls, the engine's
// commands for the slash menu, the ghost-text switch, the session drafts held in memory, and the
// one place where the owners of sending and of the slash actions plug in.

export interface ComposerPrompt {
  text: string;
  attachments: PromptAttachment[];
}

/** A session's stop: whether the button shows, the warning while a stop is unconfirmed, the stop itself. */
export interface StopControl {
  shown(): boolean;
  warning(): string;
  stop(): void;
}

/**
 * Where a session composer's work goes. Filled by the session actions; until they are connected,
 * sending and the session's slash actions do nothing.
 */
export interface ComposerHandOff {
  /** Resolves once the engine took the prompt; rejects with the reason it did not. */
  sendPrompt?(sessionId: string, prompt: ComposerPrompt): Promise<void>;
  runSlashAction?(sessionId: string, action: SlashAction, argument: string): void;
  openSketchpad?(): void;
  openMemoryBinding?(): void;
  /** The memory item's tooltip: the binding, or how far memory is from ready while it is prepared. */
  memoryBindingTip?(): string;
  openMobilePairing?(): void;
  stopControl?(sessionId: string): StopControl | undefined;
  /** The session's next-action suggestion, shown as ghost text in an empty input. */
  suggestion?(sessionId: string): string;
}

export interface ComposerClient extends CommandWriter, SessionRuntimeClient {
  auxConfig(): Promise<unknown>;
  auxComplete(request: { task: string; user: string; signal?: AbortSignal; ownerScope?: string }): Promise<unknown>;
  slashCommands(): Promise<unknown>;
  uploadPromptAttachment(file: File, signal?: AbortSignal): Promise<PromptAttachment>;
}

export interface ComposerStoreDeps {
  client: ComposerClient;
  clock: Clock;
  storage: TextStorage & { removeKey(key: string): void };
  drafts: DraftStorage;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
  navigate(path: string): void;
  /** The engine's address now; attachments in progress belong to it. */
  engineUrl(): string;
  /** Tells of a new engine address; returns the unsubscribe. */
  onEngineAddressChange?(listener: (url: string) => void): () => void;
  /** The "@" and "#" pickers over a composer's input, made in the composer's owner. */
  mentionPickers?(input: () => MentionInputHandle | undefined): MentionPickers;
  /** Opens an app mention's link (its app comes forward, or its marketplace page opens). */
  openAppLink?(href: string): Promise<void>;
  /** Whether an app is installed, for drawing its mentions. */
  isAppInstalled?(appId: string): boolean;
}

const answerText = (answer: unknown): string => {
  const text = (answer as { text?: unknown } | null)?.text;
  return typeof text === "string" ? text : "";
};

export function createComposerStore(deps: ComposerStoreDeps) {
  const [autocompleteOn, setAutocompleteOn] = createSignal(deps.storage.readText(AUTOCOMPLETE_SWITCH_KEY) !== "false");
  const [config, setConfig] = createSignal<AutocompleteConfig>(AUTOCOMPLETE_DEFAULTS);
  const [commands, setCommands] = createSignal<EngineCommand[]>([]);
  const [handOff, setHandOff] = createSignal<ComposerHandOff>({});
  const sessionDrafts = new Map<string, Draft>();
  // The pending-sketch slot: the newest mounted composer takes a sketch; with none mounted it
  // waits for the next one.
  const sketchTargets: Array<{ take(sketch: PromptAttachment): boolean; seesImages(): boolean }> = [];
  let pendingSketch: PromptAttachment | undefined;
  let configLoad: Promise<void> | undefined;
  let commandsLoad: Promise<void> | undefined;
  let lastWorkspace = "";

  return {
    clock: deps.clock,
    client: deps.client,
    drafts: deps.drafts,
    storage: deps.storage,
    toast: deps.toast,
    navigate: deps.navigate,
    engineUrl: deps.engineUrl,
    mentionPickers: deps.mentionPickers,
    isAppInstalled: (appId: string) => deps.isAppInstalled?.(appId) ?? false,
    openAppLink(href: string): void {
      deps.openAppLink?.(href).catch((error: unknown) => {
        deps.toast(error instanceof Error ? error.message : String(error), "error");
      });
    },
    onEngineAddressChange: (listener: (url: string) => void) => deps.onEngineAddressChange?.(listener) ?? (() => {}),

    autocompleteOn,
    setAutocompleteOn(on: boolean) {
      setAutocompleteOn(on);
      deps.storage.writeText(AUTOCOMPLETE_SWITCH_KEY, on ? "true" : "false");
    },
    autocompleteConfig: config,
    /** Reads the auxiliary configuration once; the defaults stand until (or unless) it answers. */
    loadAutocompleteConfig(): Promise<void> {
      configLoad ??= deps.client.auxConfig().then(
        (answer) => void setConfig(autocompleteConfig(answer)),
        () => {
          configLoad = undefined;
        },
      );
      return configLoad;
    },
    async complete(task: "autocomplete" | "polish", user: string, signal: AbortSignal, ownerScope?: string) {
      return answerText(await deps.client.auxComplete({ task, user, signal, ownerScope }));
    },

    commands,
    /** Moves legacy templates over (once), then reads the engine's commands; again when forced. */
    loadCommands(force = false): Promise<void> {
      if (commandsLoad && !force) return commandsLoad;
      commandsLoad = migrateLegacyTemplates(deps.storage, deps.client)
        .then(() => deps.client.slashCommands())
        .then(
          (answer) => void setCommands(readCommands(answer)),
          () => {
            commandsLoad = undefined;
          },
        );
      return commandsLoad;
    },

    /** The input history's scope: the workspace, the last known one while none is set, else "default". */
    historyScope(workspace: string | null | undefined): string {
      if (workspace) lastWorkspace = workspace;
      return workspace || lastWorkspace || "default";
    },

    /** The in-memory draft of a session (outlives its composer while the window lives). */
    sessionDraft: (sessionId: string): Draft | undefined => sessionDrafts.get(sessionId),
    setSessionDraft(sessionId: string, draft: Draft) {
      if (draft.text || draft.attachments.length) sessionDrafts.set(sessionId, draft);
      else sessionDrafts.delete(sessionId);
    },

    /** Hands a sketch to the composer on screen; false when it had no room. */
    offerSketch(sketch: PromptAttachment): boolean {
      const target = sketchTargets[sketchTargets.length - 1];
      if (!target) {
        pendingSketch = sketch;
        return true;
      }
      return target.take(sketch);
    },
    /** Whether the model of the composer a sketch would go to sees images; true when none is mounted. */
    sketchSeenByModel(): boolean {
      return sketchTargets[sketchTargets.length - 1]?.seesImages() ?? true;
    },
    /**
     * A mounted composer takes sketches until the returned function is called; `seesImages` tells
     * whether the model it sends to can see them.
     */
    acceptSketches(take: (sketch: PromptAttachment) => boolean, seesImages: () => boolean = () => true): () => void {
      const target = { take, seesImages };
      sketchTargets.push(target);
      if (pendingSketch) {
        const sketch = pendingSketch;
        pendingSketch = undefined;
        take(sketch);
      }
      return () => {
        const index = sketchTargets.lastIndexOf(target);
        if (index >= 0) sketchTargets.splice(index, 1);
      };
    },

    handOff,
    /** The session actions connect here; each key replaces the previous owner's. */
    connect(part: ComposerHandOff): () => void {
      setHandOff((current) => ({ ...current, ...part }));
      return () =>
        setHandOff((current) => {
          const next = { ...current };
          for (const key of Object.keys(part) as Array<keyof ComposerHandOff>)
            if (next[key] === part[key]) delete next[key];
          return next;
        });
    },
  };
}

export type ComposerStore = ReturnType<typeof createComposerStore>;
export const [ComposerProvider, useComposer] = createStoreContext<ComposerStore>("useComposer");
