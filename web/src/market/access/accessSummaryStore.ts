import { createSignal } from "solid-js";
import type { AccessAnswer, AccessCallOptions } from "../../services/daemon/appAccess";
import { type AccessSummaryState, accessAnswerOk } from "./accessRules";

// Who may use each private app the user owns, for the lock badges on app tabs. Read once per app
// and kept for the window's life; a change made in the access panel drops the entry and reads again.

const SUMMARY_TIMEOUT_MS = 15_000;

export interface AccessSummaryStore {
  /** The cached state; asking for an app that has none starts its read. */
  summary(id: string): AccessSummaryState;
  refresh(id: string): Promise<void>;
}

export function createAccessSummaryStore(deps: {
  readAppAccess(id: string, options: AccessCallOptions): Promise<AccessAnswer>;
}): AccessSummaryStore {
  const [cache, setCache] = createSignal<ReadonlyMap<string, Exclude<AccessSummaryState, undefined>>>(new Map());
  const inFlight = new Map<string, Promise<void>>();

  function store(id: string, state: Exclude<AccessSummaryState, undefined> | undefined): void {
    setCache((held) => {
      const next = new Map(held);
      if (state) next.set(id, state);
      else next.delete(id);
      return next;
    });
  }

  async function read(id: string): Promise<void> {
    let state: Exclude<AccessSummaryState, undefined>;
    try {
      const answer = await deps.readAppAccess(id, { timeoutMs: SUMMARY_TIMEOUT_MS });
      const grants = (answer.data as { grants?: unknown } | undefined)?.grants;
      state =
        accessAnswerOk(answer) && answer.ok === true && Array.isArray(grants)
          ? { state: "ready", grants }
          : { state: "error" };
    } catch {
      state = { state: "error" };
    }
    store(id, state);
  }

  function start(id: string): Promise<void> {
    const running = inFlight.get(id);
    if (running) return running;
    const reading = read(id).finally(() => inFlight.delete(id));
    inFlight.set(id, reading);
    return reading;
  }

  return {
    summary(id) {
      const held = cache().get(id);
      if (!held) void start(id);
      return held;
    },
    refresh(id) {
      store(id, undefined);
      return inFlight.has(id) ? inFlight.get(id)!.then(() => start(id)) : start(id);
    },
  };
}
