import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { type Toast, failureText } from "../settingControl";

// A list the engine keeps by name whose entries switch on and off one at a time: extensions and
// skills.

export type LoadState = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready" };

export interface NamedEntry {
  name: string;
  enabled: boolean;
}

/** Shows "saved, restart to apply" when the engine asks for it. */
export function noteRestart(answer: unknown, toast: Toast): void {
  if (isRecord(answer) && answer.requiresRestart === true) toast(t("settings.requiresRestart"), "info");
}

/** The entries of `key` in an engine answer that have a name; `enabled` defaults to on. */
export function readNamedList<T extends NamedEntry>(answer: unknown, key: string): T[] {
  const list = isRecord(answer) && Array.isArray(answer[key]) ? answer[key] : [];
  return list
    .filter((raw): raw is Record<string, unknown> => isRecord(raw) && typeof raw.name === "string" && !!raw.name)
    .map((raw) => ({ ...raw, enabled: raw.enabled !== false }) as unknown as T);
}

export interface NamedListStore<T extends NamedEntry> {
  state: Accessor<LoadState>;
  items: Accessor<T[]>;
  /** The name being switched; the others wait. */
  switching: Accessor<string | undefined>;
  load(): Promise<void>;
  setEnabled(name: string, enabled: boolean): Promise<void>;
}

export function createNamedListStore<T extends NamedEntry>(deps: {
  list(): Promise<unknown>;
  key: string;
  setEnabled(name: string, enabled: boolean): Promise<unknown>;
  toast: Toast;
}): NamedListStore<T> {
  const [state, setState] = createSignal<LoadState>({ kind: "loading" });
  const [items, setItems] = createSignal<T[]>([]);
  const [switching, setSwitching] = createSignal<string>();
  let generation = 0;

  async function load() {
    const mine = ++generation;
    setState({ kind: "loading" });
    try {
      const answer = await deps.list();
      if (mine !== generation) return;
      setItems(readNamedList<T>(answer, deps.key));
      setState({ kind: "ready" });
    } catch (error) {
      if (mine === generation) setState({ kind: "failed", message: failureText(error) });
    }
  }

  const patch = (name: string, enabled: boolean) =>
    setItems((list) => list.map((item) => (item.name === name ? { ...item, enabled } : item)));

  return {
    state,
    items,
    switching,
    load,
    async setEnabled(name, enabled) {
      if (switching() !== undefined) return;
      const before = items().find((item) => item.name === name)?.enabled;
      if (before === undefined) return;
      setSwitching(name);
      patch(name, enabled);
      try {
        noteRestart(await deps.setEnabled(name, enabled), deps.toast);
      } catch (error) {
        patch(name, before);
        deps.toast(failureText(error), "error");
      } finally {
        setSwitching(undefined);
      }
    },
  };
}
