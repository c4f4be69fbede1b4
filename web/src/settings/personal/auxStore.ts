import { type Accessor, createSignal } from "solid-js";
import type { AuxModelOption } from "../../services/agent";
import { isRecord } from "../../shared/json";
import { type Toast, failureText } from "../settingControl";

// The engine's auxiliary-model configuration: the small models and voice the agent uses besides
// the chat model, the narration prompt and the home recommendations. Writes carry only what
// changed; the engine merges them and answers the whole configuration.

export type AuxConfig = Record<string, unknown>;

export interface AuxCatalog {
  auxModels: AuxModelOption[];
  asrModels: AuxModelOption[];
  ttsModels: AuxModelOption[];
  voices: AuxModelOption[];
}

export interface AuxClient {
  auxConfig(): Promise<unknown>;
  putAuxConfig(patch: Record<string, unknown>): Promise<unknown>;
  auxModelCatalog(): Promise<unknown>;
}

const options = (answer: unknown, key: string): AuxModelOption[] => {
  const list = isRecord(answer) && Array.isArray(answer[key]) ? answer[key] : [];
  return list.flatMap((raw) =>
    isRecord(raw) && typeof raw.id === "string" && raw.id
      ? [{ ...raw, id: raw.id, label: typeof raw.label === "string" && raw.label ? raw.label : raw.id }]
      : [],
  );
};

export function readCatalog(answer: unknown): AuxCatalog {
  return {
    auxModels: options(answer, "auxModels"),
    asrModels: options(answer, "asrModels"),
    ttsModels: options(answer, "ttsModels"),
    voices: options(answer, "voices"),
  };
}

/** A text at a path of the configuration; "" when unset. */
export function auxText(config: AuxConfig | undefined, ...path: string[]): string {
  let node: unknown = config;
  for (const key of path) node = isRecord(node) ? node[key] : undefined;
  return typeof node === "string" ? node : "";
}

/** Deep-merges a written patch into the shown configuration, for the moment until the answer. */
export function mergePatch(base: AuxConfig, patch: Record<string, unknown>): AuxConfig {
  const merged: AuxConfig = { ...base };
  for (const [key, value] of Object.entries(patch))
    merged[key] = isRecord(value) && isRecord(base[key]) ? mergePatch(base[key] as AuxConfig, value) : value;
  return merged;
}

export type AuxLoad = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready" };

export interface AuxStore {
  load: Accessor<AuxLoad>;
  config: Accessor<AuxConfig | undefined>;
  catalog: Accessor<AuxCatalog>;
  reload(): Promise<void>;
  /** Writes a patch, shown at once; a refused write brings back what was shown and toasts why. */
  put(patch: Record<string, unknown>, options?: { quiet?: boolean }): Promise<boolean>;
}

export function createAuxStore(deps: { client: AuxClient; toast: Toast }): AuxStore {
  const [load, setLoad] = createSignal<AuxLoad>({ kind: "loading" });
  const [config, setConfig] = createSignal<AuxConfig>();
  const [catalog, setCatalog] = createSignal<AuxCatalog>(readCatalog(undefined));

  async function reload() {
    const [answer, models] = await Promise.allSettled([deps.client.auxConfig(), deps.client.auxModelCatalog()]);
    if (models.status === "fulfilled") setCatalog(readCatalog(models.value));
    if (answer.status === "fulfilled") {
      setConfig(isRecord(answer.value) ? answer.value : {});
      setLoad({ kind: "ready" });
    } else if (!config()) setLoad({ kind: "failed", message: failureText(answer.reason) });
  }

  return {
    load,
    config,
    catalog,
    reload,
    async put(patch, options = {}) {
      const shown = config() ?? {};
      setConfig(mergePatch(shown, patch));
      try {
        const answer = await deps.client.putAuxConfig(patch);
        if (isRecord(answer)) setConfig(answer);
        return true;
      } catch (error) {
        setConfig(shown);
        if (!options.quiet) deps.toast(failureText(error), "error");
        return false;
      }
    },
  };
}
