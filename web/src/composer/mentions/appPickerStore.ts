import { type Accessor, createSignal } from "solid-js";
import type { InstalledPlugin } from "../../services/daemon/extTypes";
import type { Clock, TimerHandle } from "../../shared/clock";
import { type PickerChoice, type PickerStore, type Trigger, stepRound } from "./triggers";

// What the "#" picker lists: the apps of the marketplace catalogue whose name and id contain the
// query, searched 150 ms after the last change; only the newest search writes.

export const APPS_DELAY_MS = 150;
export const MAX_APPS = 50;

export interface AppRow {
  id: string;
  name: string;
  iconUrl?: string | null;
  /** The installed app, whose own icon comes first. */
  plugin?: InstalledPlugin | null;
  installed: boolean;
}

export interface AppSource {
  /** Searches the catalogue with the query and answers every app it now knows. */
  search(query: string): Promise<AppRow[]>;
  /** The apps known without asking (the last search), for when a search fails. */
  known(): AppRow[];
}

export type AppStatus = "idle" | "loading" | "ready" | "empty";

export interface AppPickerStore extends PickerStore<AppStatus, AppRow, Extract<Trigger, { kind: "apps" }>> {
  /** Why the last search failed, shown when nothing matches. */
  error: Accessor<string | undefined>;
}

export function matchingApps(apps: readonly AppRow[], query: string): AppRow[] {
  const q = query.toLocaleLowerCase();
  return apps.filter((app) => `${app.name} ${app.id}`.toLocaleLowerCase().includes(q)).slice(0, MAX_APPS);
}

export function createAppPickerStore(deps: { apps: AppSource; clock: Clock }): AppPickerStore {
  const [trigger, setTrigger] = createSignal<Extract<Trigger, { kind: "apps" }>>();
  const [status, setStatus] = createSignal<AppStatus>("idle");
  const [rows, setRows] = createSignal<AppRow[]>([]);
  const [error, setError] = createSignal<string>();
  const [active, setActive] = createSignal(0);
  let timer: TimerHandle | undefined;
  let generation = 0;
  let dismissed: string | undefined;

  function reset(): void {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
    generation += 1;
    setTrigger(undefined);
    setStatus("idle");
    setRows([]);
    setError(undefined);
    setActive(0);
  }

  async function run(query: string, mine: number): Promise<void> {
    let apps: AppRow[];
    let failure: string | undefined;
    try {
      apps = await deps.apps.search(query);
    } catch (e) {
      failure = e instanceof Error ? e.message : String(e);
      apps = deps.apps.known();
    }
    if (mine !== generation) return;
    const found = matchingApps(apps, query);
    setRows(found);
    setError(failure);
    setStatus(found.length ? "ready" : "empty");
  }

  function update(next: Trigger | undefined): void {
    const t = next?.kind === "apps" ? next : undefined;
    const before = trigger();
    if (t && before && t.start === before.start && t.query === before.query) return;
    const key = t && `${t.start}:${t.query}`;
    if (key !== dismissed) dismissed = undefined;
    if (!t || dismissed !== undefined) return reset();
    reset();
    setTrigger(t);
    setStatus("loading");
    const mine = generation;
    timer = deps.clock.setTimeout(() => {
      timer = undefined;
      void run(t.query, mine);
    }, APPS_DELAY_MS);
  }

  function close(): void {
    const t = trigger();
    if (t) dismissed = `${t.start}:${t.query}`;
    reset();
  }

  function choose(index = active()): PickerChoice | undefined {
    const row = rows()[index];
    if (!row || status() !== "ready") return undefined;
    reset();
    return { kind: "app", appId: row.id, name: row.name };
  }

  return {
    open: () => trigger() !== undefined,
    status,
    rows,
    error,
    active,
    trigger,
    update,
    move(delta) {
      const count = rows().length;
      if (count) setActive((i) => stepRound(i, delta, count));
    },
    setActive,
    choose,
    close,
    dispose: reset,
  };
}
