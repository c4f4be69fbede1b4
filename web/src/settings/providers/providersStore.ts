import { type Accessor, createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { t } from "../../i18n";
import type { EngineEvent } from "../../sessions/engineEvent";
import { isRecord } from "../../shared/json";
import { type Provider, type ProviderModel, SUBAGENT_ROLES, decodeModels, decodeProviders } from "./providerRules";

// The providers section's lists, kept for the whole page so a second opening shows them at once.
// Reloads keep the identity of entries that did not change, so their rows are not drawn again.

export interface ProvidersClient {
  listProviders(): Promise<unknown>;
  listModels(): Promise<unknown>;
  refreshModels(force?: boolean): Promise<unknown>;
  disconnectProvider(id: string): Promise<unknown>;
  subagentModels(): Promise<unknown>;
  putSubagentModel(role: string, ref: unknown): Promise<unknown>;
  memory(): Promise<unknown>;
  putMemory(config: Record<string, unknown>): Promise<unknown>;
}

export interface ProvidersStoreDeps {
  client: ProvidersClient;
  hub: { subscribeGlobal(handler: (event: EngineEvent) => unknown): () => void };
  settings: { loadSettings(): Promise<unknown> };
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}

export type LoadState = "loading" | "ready" | "error";

export interface SubagentRole {
  ref: string;
  locked: boolean;
}

export interface MemoryModelChoice {
  model: string;
  available: { id: string; label: string }[];
}

export interface SubagentState {
  state: "loading" | "ready" | "unsupported" | "error";
  roles: Record<string, SubagentRole>;
  memory?: MemoryModelChoice;
}

export interface ProvidersStore {
  providers: Provider[];
  models: ProviderModel[];
  state: Accessor<LoadState>;
  error: Accessor<string>;
  reload(): Promise<void>;
  /** Loads the settings and the lists, refreshes the catalog behind, and follows the engine until the returned stop. */
  open(): () => void;
  /** A forced catalog refresh; throws its failure for the caller's toast. */
  refreshCatalog(): Promise<void>;
  disconnect(id: string): Promise<void>;
  subagents: SubagentState;
  loadSubagents(): Promise<void>;
  setSubagentRef(role: string, ref: string): Promise<void>;
  setMemoryModel(id: string): Promise<void>;
}

const message = (error: unknown) => String((error as Error)?.message ?? error);

function decodeRoles(answer: unknown): Record<string, SubagentRole> {
  const raw = isRecord(answer) && isRecord(answer.roles) ? answer.roles : {};
  const roles: Record<string, SubagentRole> = {};
  for (const role of SUBAGENT_ROLES) {
    const entry = raw[role];
    const ref = isRecord(entry) && typeof entry.ref === "string" ? entry.ref : "default";
    roles[role] = { ref, locked: isRecord(entry) && entry.locked === true };
  }
  return roles;
}

export function decodeMemoryModel(answer: unknown): MemoryModelChoice | undefined {
  const llm = isRecord(answer) && isRecord(answer.memoryLlm) ? answer.memoryLlm : undefined;
  if (!llm) return undefined;
  const available = (Array.isArray(llm.available) ? llm.available : []).flatMap((m) =>
    isRecord(m) && typeof m.id === "string" ? [{ id: m.id, label: typeof m.label === "string" ? m.label : m.id }] : [],
  );
  return { model: typeof llm.model === "string" ? llm.model : "", available };
}

export function createProvidersStore(deps: ProvidersStoreDeps): ProvidersStore {
  const [lists, setLists] = createStore<{ providers: Provider[]; models: ProviderModel[] }>({
    providers: [],
    models: [],
  });
  const [state, setState] = createSignal<LoadState>("loading");
  const [error, setError] = createSignal("");
  const [subagents, setSubagents] = createStore<SubagentState>({ state: "loading", roles: {} });

  async function reload() {
    try {
      const [providers, models] = await Promise.all([deps.client.listProviders(), deps.client.listModels()]);
      setLists("providers", reconcile(decodeProviders(providers), { key: "id" }));
      setLists("models", reconcile(decodeModels(models), { key: "ref" }));
      setState("ready");
      setError("");
    } catch (failure) {
      if (state() === "ready") {
        deps.toast(t("settings.providers.reloadFailed", { message: message(failure) }), "error");
        return;
      }
      setError(message(failure));
      setState("error");
    }
  }

  async function loadSubagents() {
    const [roles, memory] = await Promise.allSettled([deps.client.subagentModels(), deps.client.memory()]);
    if (roles.status === "rejected") {
      const status = (roles.reason as { status?: unknown })?.status;
      setSubagents({ state: status === 404 ? "unsupported" : "error", roles: {} });
      return;
    }
    setSubagents({
      state: "ready",
      roles: decodeRoles(roles.value),
      memory: memory.status === "fulfilled" ? decodeMemoryModel(memory.value) : undefined,
    });
  }

  return {
    get providers() {
      return lists.providers;
    },
    get models() {
      return lists.models;
    },
    state,
    error,
    reload,
    open() {
      void (async () => {
        await deps.settings.loadSettings();
        await reload();
        try {
          await deps.client.refreshModels(false);
          await reload();
        } catch {
          // the background refresh is a courtesy; the lists already shown stay
        }
      })();
      void loadSubagents();
      return deps.hub.subscribeGlobal((event) => {
        const providersChanged = event.type === "config.updated" && event.data.key === "providers";
        const signedIn = event.type === "provider.oauth" && event.data.state === "completed";
        if (providersChanged || signedIn) void reload();
      });
    },
    async refreshCatalog() {
      await deps.client.refreshModels(true);
      await reload();
    },
    async disconnect(id) {
      try {
        await deps.client.disconnectProvider(id);
        deps.toast(t("settings.providers.disconnectDone"), "success");
        await reload();
      } catch (failure) {
        deps.toast(message(failure), "error");
      }
    },
    subagents,
    loadSubagents,
    async setSubagentRef(role, ref) {
      try {
        setSubagents("roles", decodeRoles(await deps.client.putSubagentModel(role, ref)));
      } catch (failure) {
        deps.toast(message(failure), "error");
      }
    },
    async setMemoryModel(id) {
      try {
        const answer = await deps.client.putMemory({ memoryLlmModel: id });
        setSubagents("memory", decodeMemoryModel(answer));
        if (isRecord(answer) && answer.requiresRestart === true) deps.toast(t("settings.requiresRestart"), "info");
      } catch (failure) {
        deps.toast(message(failure), "error");
      }
    },
  };
}
