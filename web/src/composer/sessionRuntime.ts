import { type Accessor, createSignal } from "solid-js";
import type { Clock } from "../shared/clock";

// Changing a running session's model or thinking level. The choice shows at once; the engine is
// told with a fresh operation id (so its answer and events can be told apart from other windows'),
// and whatever happens the session record is read again, so what is shown ends as the engine has it.

export const RUNTIME_CHANGE_TIMEOUT_MS = 8000;
export const RUNTIME_REREAD_TIMEOUT_MS = 3000;
export const CHANGE_TIMED_OUT = "The operation timed out.";
export const REREAD_TIMED_OUT = "Session reconciliation timed out.";
const PARTIAL_SUCCESS = "configuration.partial_success";

// A type alias, not an interface, so that it passes where the client takes any JSON fields.
export type ModelChoice = { providerId: string; modelId: string };

type Source = { source: "session-ui"; operationId: string };

export interface SessionRuntimeClient {
  setSessionModel(id: string, model: ModelChoice, source: Source): Promise<unknown>;
  setSessionThinkingLevel(id: string, level: string, source: Source): Promise<unknown>;
}

export interface SessionRuntimeDeps {
  sessionId: string;
  client: SessionRuntimeClient;
  clock: Clock;
  newOperationId(): string;
  /** Reads the session record again; false when that failed. */
  refresh(): Promise<boolean>;
  /** The values the session record holds now. */
  model: Accessor<ModelChoice | undefined>;
  thinkingLevel: Accessor<string | undefined>;
  toast(text: string, level: "info" | "warning" | "error"): void;
  /** Shown when a change is asked for while another runs. */
  busyText(): string;
}

const codeOf = (value: unknown): string | undefined => {
  if (!value || typeof value !== "object") return undefined;
  const v = value as { code?: unknown; error?: unknown };
  if (typeof v.code === "string") return v.code;
  if (typeof v.error === "string") return v.error;
  if (v.error && typeof v.error === "object" && typeof (v.error as { code?: unknown }).code === "string")
    return (v.error as { code: string }).code;
  return undefined;
};

function withTimeout<T>(clock: Clock, ms: number, text: string, work: Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = clock.setTimeout(() => reject(new Error(text)), ms);
    work.then(resolve, reject).finally(() => clock.clearTimeout(timer));
  });
}

export function createSessionRuntime(deps: SessionRuntimeDeps) {
  const [pendingModel, setPendingModel] = createSignal<ModelChoice>();
  const [pendingLevel, setPendingLevel] = createSignal<string>();
  const [switching, setSwitching] = createSignal(false);

  /** One engine call, asked again once when the engine reports it applied only part of it. */
  async function send(call: (source: Source) => Promise<unknown>): Promise<void> {
    for (let attempt = 0; ; attempt++) {
      let answer: unknown;
      try {
        answer = await call({ source: "session-ui", operationId: deps.newOperationId() });
      } catch (error) {
        if (attempt === 0 && codeOf(error) === PARTIAL_SUCCESS) continue;
        throw error;
      }
      if (attempt === 0 && codeOf(answer) === PARTIAL_SUCCESS) continue;
      return;
    }
  }

  async function change(show: () => void, call: (source: Source) => Promise<unknown>): Promise<boolean> {
    if (switching()) {
      deps.toast(deps.busyText(), "info");
      return false;
    }
    setSwitching(true);
    show();
    try {
      await withTimeout(
        deps.clock,
        RUNTIME_CHANGE_TIMEOUT_MS,
        CHANGE_TIMED_OUT,
        send(call).then(() => deps.refresh()),
      );
      return true;
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : String(error);
      try {
        await withTimeout(deps.clock, RUNTIME_REREAD_TIMEOUT_MS, REREAD_TIMED_OUT, deps.refresh());
      } catch (reread) {
        deps.toast(reread instanceof Error ? reread.message : REREAD_TIMED_OUT, "warning");
      }
      deps.toast(message, "error");
      return false;
    } finally {
      setPendingModel(undefined);
      setPendingLevel(undefined);
      setSwitching(false);
    }
  }

  return {
    /** The model shown: the one being switched to, else the session's. */
    model: (): ModelChoice | undefined => pendingModel() ?? deps.model(),
    thinkingLevel: (): string | undefined => pendingLevel() ?? deps.thinkingLevel(),
    switching,
    chooseModel: (model: ModelChoice) =>
      change(
        () => setPendingModel(model),
        (source) => deps.client.setSessionModel(deps.sessionId, model, source),
      ),
    chooseThinkingLevel: (level: string) =>
      change(
        () => setPendingLevel(level),
        (source) => deps.client.setSessionThinkingLevel(deps.sessionId, level, source),
      ),
  };
}
