import { type Accessor, createMemo, createSignal } from "solid-js";
import type { CatalogueModel, ModelCatalogue, ModelRef } from "../models/catalogue";
import { type ThinkingLevel, defaultThinkingLevel, isThinkingLevel, thinkingChoices } from "../models/thinking";
import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import { isRecord } from "../shared/json";

// The home's model and thinking level, one per workspace. The daemon holds each workspace's
// default with a revision so that every window shows the same choice; this window caches it for
// the first paint, and only sends once the daemon's value for the workspace has been confirmed.

export const SELECTION_POLL_MS = 5_000;
export const LEGACY_SELECTION_KEY = "vask:agent-home-selection";
export const selectionCacheKey = (workspace: string | null) => `vask:agent-home-selection:ws:${workspace || "default"}`;

export const SELECTION_TEXT = {
  modelUnavailable: "工作区首页默认模型不可用，请重新选择",
  levelUnavailable: "工作区首页默认推理档不可用，请重新选择",
  malformed: "工作区首页默认格式无效，请重试",
  unconfirmed: "工作区首页默认未确认，请重试",
  seedFailed: "工作区首页默认未保存，请重试",
  saveFailed: "工作区首页模型与推理强度未保存，请重试",
} as const;

export interface HomeChoice {
  model: ModelRef;
  /** Kept as given, so a default naming a level the model lacks can be shown as such. */
  thinkingLevel: string;
}

export interface WorkspaceDefault extends HomeChoice {
  revision: number;
}

export type DefaultAnswer = { kind: "default"; value: WorkspaceDefault } | { kind: "none" } | { kind: "malformed" };

function decodeRef(value: unknown): ModelRef | undefined {
  if (!isRecord(value)) return undefined;
  const providerId = value.providerId ?? value.providerID;
  const modelId = value.modelId ?? value.modelID;
  return typeof providerId === "string" && providerId && typeof modelId === "string" && modelId
    ? { providerId, modelId }
    : undefined;
}

export function decodeDefault(value: unknown): WorkspaceDefault | undefined {
  if (!isRecord(value)) return undefined;
  const model = decodeRef(value.model);
  const revision = value.revision;
  if (!model || typeof value.thinkingLevel !== "string") return undefined;
  if (!Number.isSafeInteger(revision) || (revision as number) <= 0) return undefined;
  return { model, thinkingLevel: value.thinkingLevel, revision: revision as number };
}

/** The daemon's answer to a read: a default, none, or something this window cannot trust. */
export function decodeDefaultAnswer(answer: unknown): DefaultAnswer {
  if (!isRecord(answer) || answer.ok !== true || !("default" in answer)) return { kind: "malformed" };
  if (answer.default === null) return { kind: "none" };
  const value = decodeDefault(answer.default);
  return value ? { kind: "default", value } : { kind: "malformed" };
}

/** Why a choice cannot be used with this catalogue, or nothing when it can. */
export function choiceProblem(choice: HomeChoice, find: (ref: ModelRef) => CatalogueModel | undefined) {
  const model = find(choice.model);
  if (!model) return SELECTION_TEXT.modelUnavailable;
  if (!isThinkingLevel(choice.thinkingLevel) || !thinkingChoices(model).includes(choice.thinkingLevel))
    return SELECTION_TEXT.levelUnavailable;
  return undefined;
}

function decodeStoredChoice(text: string | undefined): HomeChoice | undefined {
  if (!text) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    if (!isRecord(value)) return undefined;
    const model = decodeRef(value.selection ?? value.model);
    return model
      ? { model, thinkingLevel: typeof value.thinkingLevel === "string" ? value.thinkingLevel : "" }
      : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The choice for a workspace without a default: the legacy value when its model is offered, else
 * the configured default model, else the first model of the built-in provider, else the first
 * model. The level is the legacy or configured one when the model supports it, else its strongest.
 */
export function fallbackChoice(input: {
  models: readonly CatalogueModel[];
  legacy?: HomeChoice;
  settingModel?: unknown;
  settingLevel?: unknown;
}): HomeChoice | undefined {
  const { models } = input;
  const same = (ref: ModelRef) => (m: CatalogueModel) => m.providerId === ref.providerId && m.modelId === ref.modelId;
  const fromSetting = (): CatalogueModel | undefined => {
    const text = typeof input.settingModel === "string" ? input.settingModel.trim() : "";
    if (!text) return undefined;
    const cut = text.indexOf("/");
    if (cut > 0) return models.find(same({ providerId: text.slice(0, cut), modelId: text.slice(cut + 1) }));
    return models.find((m) => m.modelId === text);
  };
  const legacyModel = input.legacy ? models.find(same(input.legacy.model)) : undefined;
  const model =
    legacyModel ??
    fromSetting() ??
    models.find((m) => m.providerId === "rivivu") ??
    (models[0] as CatalogueModel | undefined);
  if (!model) return undefined;
  const wanted = input.legacy?.thinkingLevel || input.settingLevel;
  const thinkingLevel =
    isThinkingLevel(wanted) && thinkingChoices(model).includes(wanted) ? wanted : defaultThinkingLevel(model);
  return { model: { providerId: model.providerId, modelId: model.modelId }, thinkingLevel };
}

export interface HomeSelectionClient {
  readWorkspaceDefault(workspace: string): Promise<unknown>;
  saveWorkspaceDefault(body: {
    workspace: string;
    model: ModelRef;
    thinkingLevel: string;
    baseRevision: number | null;
  }): Promise<unknown>;
  seedWorkspaceDefault(body: { workspace: string; model: ModelRef; thinkingLevel: string }): Promise<unknown>;
  announceCurrent(body: {
    model: { providerID: string; modelID: string } | null;
    variant: string;
    syncTs: number;
  }): Promise<unknown>;
}

export interface HomeSelectionDeps {
  client: HomeSelectionClient;
  catalogue: Pick<ModelCatalogue, "status" | "models" | "find" | "load">;
  storage: TextStorage & { removeKey(key: string): void };
  getSetting(path: string): unknown;
  clock: Clock;
}

export interface HomeSelection {
  workspace: Accessor<string | null>;
  choice: Accessor<HomeChoice | undefined>;
  /** The chosen model as the catalogue offers it. */
  model: Accessor<CatalogueModel | undefined>;
  thinkingLevel: Accessor<ThinkingLevel>;
  revision: Accessor<number | null>;
  confirmed: Accessor<boolean>;
  saving: Accessor<boolean>;
  /** The one text the home shows about the selection, if any. */
  error: Accessor<string | undefined>;
  /** Whether a prompt may start a session with this selection now. */
  ready: Accessor<boolean>;
  /** Switches to a workspace's selection (unconfirmed until the daemon answers) and reads it. */
  setWorkspace(workspace: string | null): Promise<void>;
  /** Reads the workspace's default again (the view's poll, focus and retry). */
  refresh(): Promise<void>;
  chooseModel(model: ModelRef): Promise<void>;
  chooseThinking(level: ThinkingLevel): Promise<void>;
  /** Tells the daemon the current choice; failures do not matter. */
  announce(): void;
  /** Reads every 5 s while `visible()` says so; returns the stop. */
  poll(visible: () => boolean): () => void;
}

export function createHomeSelection(deps: HomeSelectionDeps): HomeSelection {
  const [workspace, setWorkspaceSignal] = createSignal<string | null>(null);
  const [choice, setChoice] = createSignal<HomeChoice | undefined>(undefined);
  const [revision, setRevision] = createSignal<number | null>(null);
  const [confirmed, setConfirmed] = createSignal(false);
  const [savingCount, setSavingCount] = createSignal(0);
  const [failure, setFailure] = createSignal<string | undefined>(undefined);
  // A read started before a switch or a save must not overwrite what came after it.
  let generation = 0;
  let saves: Promise<void> = Promise.resolve();

  const key = () => workspace() || "default";
  const model = createMemo(() => {
    const current = choice();
    return current ? deps.catalogue.find(current.model) : undefined;
  });
  const problem = createMemo(() => {
    const current = choice();
    if (!current || deps.catalogue.status() !== "ready") return undefined;
    return choiceProblem(current, (ref) => deps.catalogue.find(ref));
  });
  const error = () => failure() ?? problem();
  const thinkingLevel = (): ThinkingLevel => {
    const level = choice()?.thinkingLevel;
    return isThinkingLevel(level) ? level : "off";
  };

  const cache = (value: HomeChoice) =>
    deps.storage.writeText(
      selectionCacheKey(workspace()),
      JSON.stringify({ selection: value.model, thinkingLevel: value.thinkingLevel }),
    );

  function announce() {
    const current = choice();
    deps.client
      .announceCurrent({
        model: current ? { providerID: current.model.providerId, modelID: current.model.modelId } : null,
        variant: current?.thinkingLevel ?? "off",
        syncTs: deps.clock.now(),
      })
      .catch(() => undefined);
  }

  function adopt(value: WorkspaceDefault) {
    setChoice({ model: value.model, thinkingLevel: value.thinkingLevel });
    setRevision(value.revision);
    setConfirmed(true);
    setFailure(undefined);
    cache(value);
    announce();
  }

  async function readWithoutDefault(current: number) {
    const legacy = decodeStoredChoice(deps.storage.readText(LEGACY_SELECTION_KEY));
    if (legacy) {
      try {
        const answer = await deps.client.seedWorkspaceDefault({ workspace: key(), ...legacy });
        if (current !== generation) return;
        if (!isRecord(answer) || answer.ok !== true) throw new Error("seed refused");
      } catch {
        if (current === generation) setFailure(SELECTION_TEXT.seedFailed);
        return;
      }
      // Whether this window seeded it or another did first, the daemon's value is the one to show.
      deps.storage.removeKey(LEGACY_SELECTION_KEY);
      return read();
    }
    if (deps.catalogue.status() !== "ready") await deps.catalogue.load();
    if (current !== generation) return;
    const picked = fallbackChoice({
      models: deps.catalogue.models(),
      settingModel: deps.getSetting("rivivu.defaultModel"),
      settingLevel: deps.getSetting("rivivu.defaultThinkingLevel"),
    });
    setChoice(picked);
    setRevision(null);
    setConfirmed(true);
    setFailure(undefined);
    if (picked) cache(picked);
    announce();
  }

  async function read(): Promise<void> {
    if (savingCount() > 0) return;
    const current = ++generation;
    let answer: unknown;
    try {
      answer = await deps.client.readWorkspaceDefault(key());
    } catch {
      if (current === generation) {
        setConfirmed(false);
        setFailure(SELECTION_TEXT.unconfirmed);
      }
      return;
    }
    if (current !== generation) return;
    const decoded = decodeDefaultAnswer(answer);
    if (decoded.kind === "malformed") {
      setConfirmed(false);
      setFailure(SELECTION_TEXT.malformed);
    } else if (decoded.kind === "default") adopt(decoded.value);
    else await readWithoutDefault(current);
  }

  async function setWorkspace(next: string | null) {
    if (next === workspace() && confirmed()) return read();
    generation++;
    setWorkspaceSignal(next);
    setConfirmed(false);
    setRevision(null);
    setFailure(undefined);
    // Until the daemon answers, the cached value is shown when it names a model that is offered.
    const cached = decodeStoredChoice(deps.storage.readText(selectionCacheKey(next)));
    setChoice(cached && deps.catalogue.find(cached.model) ? cached : undefined);
    return read();
  }

  function save(next: HomeChoice): Promise<void> {
    generation++;
    setChoice(next);
    setFailure(undefined);
    cache(next);
    announce();
    const target = key();
    setSavingCount((n) => n + 1);
    const run = async () => {
      try {
        const answer = await deps.client.saveWorkspaceDefault({
          workspace: target,
          model: next.model,
          thinkingLevel: next.thinkingLevel,
          baseRevision: revision(),
        });
        const current = isRecord(answer) && answer.ok === true ? decodeDefault(answer.current) : undefined;
        if (!current) throw new Error("save refused");
        // Saved or not, the daemon's current value wins: not saved means another window was first.
        if (target === key()) adopt(current);
      } catch {
        if (target === key()) setFailure(SELECTION_TEXT.saveFailed);
      } finally {
        setSavingCount((n) => n - 1);
      }
    };
    saves = saves.then(run);
    return saves;
  }

  return {
    workspace,
    choice,
    model,
    thinkingLevel,
    revision,
    confirmed,
    saving: () => savingCount() > 0,
    error,
    ready: () => confirmed() && savingCount() === 0 && !error() && !!model(),
    setWorkspace,
    refresh: read,
    chooseModel(ref) {
      const target = deps.catalogue.find(ref);
      const level = choice()?.thinkingLevel;
      const kept = target && isThinkingLevel(level) && thinkingChoices(target).includes(level);
      return save({ model: ref, thinkingLevel: kept ? (level as string) : defaultThinkingLevel(target) });
    },
    chooseThinking(level) {
      const current = choice();
      if (!current) return Promise.resolve();
      return save({ model: current.model, thinkingLevel: level });
    },
    announce,
    poll(visible) {
      const handle = deps.clock.setInterval(() => {
        if (visible()) void read();
      }, SELECTION_POLL_MS);
      return () => deps.clock.clearInterval(handle);
    },
  };
}
