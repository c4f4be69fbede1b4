import { type Accessor, createSignal } from "solid-js";
import { createStore } from "solid-js/store";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";

// The memory section's configuration, read from and written to the engine only: it holds keys and
// tokens, so it is never cached in web storage. Every change is a PUT of a part of it, one PUT at a
// time. Toggles and selects made while a PUT runs are ignored (they keep showing the stored
// value); a text field left while a PUT runs waits and goes after it, and an answer leaves alone
// the fields being typed in or waiting, so nothing typed is lost.

export type MemoryConfig = Record<string, unknown>;

export interface MemoryClient {
  memory(): Promise<unknown>;
  putMemory(config: MemoryConfig): Promise<unknown>;
  clearMemory(): Promise<unknown>;
}

export interface MemoryStoreDeps {
  client: MemoryClient;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}

export const KNOBS = [
  "maxRolloutAgeDays",
  "minRolloutIdleHours",
  "maxRolloutsPerStartup",
  "summaryInjectionTokenLimit",
] as const;

/** Text fields by their path in the configuration ("mnemopi.dbPath", "knobs.maxRolloutAgeDays"…). */
export type FieldPath = string;

export interface MemoryStore {
  config: Accessor<MemoryConfig | undefined>;
  state: Accessor<"loading" | "ready" | "error">;
  error: Accessor<string>;
  busy: Accessor<boolean>;
  load(): Promise<void>;
  /** A toggle's, select's or button's change: ignored while a PUT runs. */
  change(partial: MemoryConfig): Promise<void>;
  /** The text shown in a field. */
  field(path: FieldPath): string;
  setField(path: FieldPath, text: string): void;
  focusField(path: FieldPath): void;
  /**
   * Leaving a field: sends its value when it differs from the stored one. `extra` joins the same
   * group in the body (the bank id goes with its scoping); `always` sends even when unchanged.
   */
  blurField(path: FieldPath, options?: { extra?: MemoryConfig; always?: boolean }): Promise<void>;
}

const message = (error: unknown) => String((error as Error)?.message ?? error);

export function valueAt(config: MemoryConfig | undefined, path: FieldPath): unknown {
  let node: unknown = config;
  for (const segment of path.split(".")) node = isRecord(node) ? node[segment] : undefined;
  return node;
}

const shown = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";

/** The partial body that sets one field: {group: {name: value}}. */
function bodyFor(path: FieldPath, value: unknown, extra?: MemoryConfig): MemoryConfig {
  const [group, name] = path.split(".");
  return { [group]: { [name]: value, ...extra } };
}

/** A knob's text as sent: null for empty, undefined when refused. */
export function knobValue(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

interface Waiting {
  body: MemoryConfig;
}

export function createMemoryStore(deps: MemoryStoreDeps): MemoryStore {
  const [config, setConfig] = createSignal<MemoryConfig>();
  const [state, setState] = createSignal<"loading" | "ready" | "error">("loading");
  const [error, setError] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const [fields, setFields] = createStore<Record<string, string>>({});
  let focused: FieldPath | undefined;
  // Saves of text fields made while a PUT ran, by field; a newer value replaces the waiting one.
  const waiting = new Map<FieldPath, Waiting>();

  function adopt(answer: unknown) {
    if (!isRecord(answer)) return;
    const { requiresRestart, ...next } = answer;
    setConfig(next);
    for (const path of Object.keys(fields)) {
      if (path === focused || waiting.has(path)) continue;
      setFields(path, shown(valueAt(next, path)));
    }
    if (requiresRestart === true) deps.toast(t("settings.requiresRestart"), "info");
  }

  async function send(body: MemoryConfig) {
    setBusy(true);
    try {
      adopt(await deps.client.putMemory(body));
    } catch (failure) {
      deps.toast(message(failure), "error");
    } finally {
      setBusy(false);
    }
    const [next] = waiting.entries();
    if (next) {
      waiting.delete(next[0]);
      await send(next[1].body);
    }
  }

  const field = (path: FieldPath) => (path in fields ? fields[path] : shown(valueAt(config(), path)));

  return {
    config,
    state,
    error,
    busy,
    async load() {
      setState("loading");
      try {
        const answer = await deps.client.memory();
        for (const path of Object.keys(fields)) setFields(path, undefined!);
        adopt(answer);
        setState("ready");
      } catch (failure) {
        setError(message(failure));
        setState("error");
      }
    },
    async change(partial) {
      if (busy()) return;
      await send(partial);
    },
    field,
    setField(path, text) {
      setFields(path, text);
    },
    focusField(path) {
      focused = path;
      if (!(path in fields)) setFields(path, shown(valueAt(config(), path)));
    },
    async blurField(path, options = {}) {
      if (focused === path) focused = undefined;
      const stored = valueAt(config(), path);
      const text = field(path);
      let value: unknown;
      if (path.startsWith("knobs.")) {
        value = knobValue(text);
        if (value === undefined) {
          deps.toast(t("settings.memory.knobsTip"), "warning");
          setFields(path, shown(stored));
          return;
        }
      } else value = text.trim() || null;
      const unchanged = (stored ?? null) === value;
      if (unchanged && !options.always) {
        waiting.delete(path);
        return;
      }
      const body = bodyFor(path, value, options.extra);
      if (busy()) {
        waiting.set(path, { body });
        return;
      }
      await send(body);
    },
  };
}
