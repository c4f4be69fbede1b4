import { type Accessor, createSignal } from "solid-js";
import { isRecord } from "../shared/json";
import type { ModelSpeedRecord } from "../sessions/modelSpeed";
import { createStoreContext } from "../shared/storeContext";
import { THINKING_LEVELS, type ThinkingLevel } from "./thinking";

// The engine's model providers and their models, read together. Shared by both composers and the
// timers page; one load runs at a time, and a forced reload (after a provider changed, say) drops
// the one running and starts afresh so that nobody is handed the older list.

export interface ModelProvider {
  id: string;
  name: string;
  connected: boolean;
}

export interface CatalogueModel {
  providerId: string;
  modelId: string;
  label: string;
  capabilities: { reasoningLevels: ThinkingLevel[]; vision: boolean };
}

export interface ModelRef {
  providerId: string;
  modelId: string;
}

export type CatalogueStatus = "loading" | "ready" | "error";

export interface CatalogueClient {
  listProviders(opts?: { signal?: AbortSignal }): Promise<unknown>;
  listModels(opts?: { signal?: AbortSignal }): Promise<unknown>;
}

export interface ModelCatalogue {
  status: Accessor<CatalogueStatus>;
  providers: Accessor<ModelProvider[]>;
  models: Accessor<CatalogueModel[]>;
  /** The last load's failure, while the status is "error". */
  error: Accessor<unknown>;
  /** Joins the running load unless forced; a forced load restarts. Settles with the newest load. */
  load(force?: boolean): Promise<void>;
  find(ref: ModelRef | null | undefined): CatalogueModel | undefined;
  /** The model's remembered output speed (its average), for the picker. */
  speedOf(providerId: string, modelId: string): number | undefined;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function listOf(answer: unknown, key: string): unknown[] {
  if (Array.isArray(answer)) return answer;
  return isRecord(answer) && Array.isArray(answer[key]) ? answer[key] : [];
}

export function decodeProviders(answer: unknown): ModelProvider[] {
  return listOf(answer, "providers").flatMap((raw) => {
    if (!isRecord(raw) || !text(raw.id)) return [];
    return [{ id: text(raw.id), name: text(raw.name) || text(raw.id), connected: raw.connected === true }];
  });
}

export function decodeModels(answer: unknown): CatalogueModel[] {
  return listOf(answer, "models").flatMap((raw) => {
    if (!isRecord(raw) || !text(raw.providerId) || !text(raw.modelId)) return [];
    const capabilities = isRecord(raw.capabilities) ? raw.capabilities : {};
    const levels = Array.isArray(capabilities.reasoningLevels) ? capabilities.reasoningLevels : [];
    return [
      {
        providerId: text(raw.providerId),
        modelId: text(raw.modelId),
        label: text(raw.label) || text(raw.modelId),
        capabilities: {
          reasoningLevels: THINKING_LEVELS.filter((level) => levels.includes(level)),
          vision: capabilities.vision === true,
        },
      },
    ];
  });
}

export function createModelCatalogue(deps: {
  client: CatalogueClient;
  speedRecord?: Pick<ModelSpeedRecord, "get">;
}): ModelCatalogue {
  const [status, setStatus] = createSignal<CatalogueStatus>("loading");
  const [providers, setProviders] = createSignal<ModelProvider[]>([]);
  const [models, setModels] = createSignal<CatalogueModel[]>([]);
  const [error, setError] = createSignal<unknown>(undefined);
  let running: { controller: AbortController; done: Promise<void> } | undefined;

  function start(): Promise<void> {
    running?.controller.abort();
    const controller = new AbortController();
    const signal = controller.signal;
    setStatus("loading");
    const entry: { controller: AbortController; done: Promise<void> } = { controller, done: Promise.resolve() };
    // A load that was restarted settles with the load that replaced it.
    const settle = (apply: () => void): Promise<void> | void => {
      if (running !== entry) return running?.done;
      running = undefined;
      apply();
    };
    entry.done = Promise.all([deps.client.listProviders({ signal }), deps.client.listModels({ signal })]).then(
      ([providerAnswer, modelAnswer]) =>
        settle(() => {
          setProviders(decodeProviders(providerAnswer));
          setModels(decodeModels(modelAnswer));
          setError(undefined);
          setStatus("ready");
        }),
      (failure: unknown) =>
        settle(() => {
          setError(failure);
          setStatus("error");
        }),
    );
    running = entry;
    return entry.done;
  }

  return {
    status,
    providers,
    models,
    error,
    load: (force = false) => (running && !force ? running.done : start()),
    speedOf: (providerId, modelId) => deps.speedRecord?.get(providerId, modelId)?.ema,
    find: (ref) =>
      ref ? models().find((m) => m.providerId === ref.providerId && m.modelId === ref.modelId) : undefined,
  };
}

export const [ModelCatalogueProvider, useModelCatalogue] = createStoreContext<ModelCatalogue>("useModelCatalogue");
