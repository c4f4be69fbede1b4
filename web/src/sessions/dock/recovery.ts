import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import type { Clock, TimerHandle } from "../../shared/clock";
import { type ErrorCardKind, errorProvider, retryDelayMs } from "./errorCards";

// Recovering a session from provider errors without the user: for an unavailable or rate-limited
// provider an automatic retry on a growing schedule (a rate limit tries another credential first
// from the second failure on), for a used-up quota a rotation to the provider's next credential.
// An assistant reply ends the recovery; the user can stop it for the session.

export interface RecoveryClient {
  rotateCredential(providerId: string): Promise<unknown>;
}

export interface RecoveryDeps {
  client: RecoveryClient;
  clock: Clock;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}

/** What recovery reads of and does to the session. */
export interface RecoveryTarget {
  sessionId: string;
  idle(): boolean;
  /** Sends the last user message again; resolves once the engine took it. */
  resendLastUser(): Promise<void>;
}

export interface RetryView {
  failures: number;
  /** When the armed retry fires, or null when none is armed. */
  dueAt: number | null;
  interrupted: boolean;
}

export interface RotationView {
  providerId: string;
  rotations: number;
  servingLabel: string;
  exhausted: boolean;
  inFlight: boolean;
  interrupted: boolean;
}

interface SessionRecovery {
  retry: [Accessor<RetryView>, (next: RetryView) => void];
  rotation: [Accessor<RotationView | null>, (next: RotationView | null) => void];
  lastCounted: string | null;
  timer: TimerHandle | null;
}

const IDLE_RETRY: RetryView = { failures: 0, dueAt: null, interrupted: false };

export function createErrorRecovery(deps: RecoveryDeps) {
  const sessions = new Map<string, SessionRecovery>();

  function of(sessionId: string): SessionRecovery {
    let entry = sessions.get(sessionId);
    if (!entry) {
      const [retry, setRetry] = createSignal<RetryView>(IDLE_RETRY);
      const [rotation, setRotation] = createSignal<RotationView | null>(null);
      entry = { retry: [retry, setRetry], rotation: [rotation, setRotation], lastCounted: null, timer: null };
      sessions.set(sessionId, entry);
    }
    return entry;
  }

  function clearTimer(entry: SessionRecovery): void {
    if (entry.timer !== null) deps.clock.clearTimeout(entry.timer);
    entry.timer = null;
  }

  function armRetry(target: RecoveryTarget, entry: SessionRecovery): void {
    const view = entry.retry[0]();
    if (view.interrupted) return;
    clearTimer(entry);
    const delay = retryDelayMs(view.failures);
    entry.retry[1]({ ...view, dueAt: deps.clock.now() + delay });
    entry.timer = deps.clock.setTimeout(() => {
      entry.timer = null;
      entry.retry[1]({ ...entry.retry[0](), dueAt: null });
      if (target.idle()) void target.resendLastUser().catch(() => {});
    }, delay);
  }

  /** Tries the provider's next credential; true when one now serves and the message went again. */
  async function rotate(target: RecoveryTarget, entry: SessionRecovery, providerId: string): Promise<boolean> {
    const [rotation, setRotation] = entry.rotation;
    const known = rotation();
    if (known?.inFlight || known?.interrupted || (known?.exhausted && known.providerId === providerId)) return false;
    const base: RotationView =
      known && known.providerId === providerId
        ? known
        : { providerId, rotations: 0, servingLabel: "", exhausted: false, inFlight: false, interrupted: false };
    setRotation({ ...base, inFlight: true });
    deps.toast(t("session.error.rotationStarting"), "info");
    try {
      const answer = await deps.client.rotateCredential(providerId);
      const record = isRecord(answer) ? answer : {};
      const current = rotation() ?? base;
      if (current.interrupted) return false;
      if (record.rotated === true) {
        const serving = isRecord(record.serving) ? record.serving : {};
        const next = {
          ...current,
          inFlight: false,
          rotations: current.rotations + 1,
          servingLabel: String(serving.label ?? ""),
        };
        setRotation(next);
        deps.toast(t("session.error.rotationRotated", { label: next.servingLabel, count: next.rotations }), "info");
        if (target.idle()) await target.resendLastUser();
        return true;
      }
      setRotation({ ...current, inFlight: false, exhausted: true });
      deps.toast(t("session.error.rotationExhausted"), "warning");
      return false;
    } catch (error) {
      setRotation({ ...(rotation() ?? base), inFlight: false });
      deps.toast(error instanceof Error ? error.message : String(error), "error");
      return false;
    }
  }

  /**
   * A new newest error marker with no assistant reply after it. Each marker counts once; what
   * follows depends on the card's kind.
   */
  async function noteError(
    target: RecoveryTarget,
    marker: { id: string; kind: ErrorCardKind; error: Record<string, unknown> },
  ): Promise<void> {
    const entry = of(target.sessionId);
    if (entry.lastCounted === marker.id) return;
    entry.lastCounted = marker.id;
    const providerId = errorProvider(marker.error);
    if (marker.kind === "providerQuota") {
      if (providerId && target.idle()) await rotate(target, entry, providerId);
      return;
    }
    if (marker.kind !== "providerUnavailable" && marker.kind !== "rateLimited") return;
    const view = entry.retry[0]();
    if (view.interrupted) return;
    entry.retry[1]({ ...view, failures: view.failures + 1 });
    if (marker.kind === "rateLimited" && providerId && view.failures + 1 >= 2) {
      if (await rotate(target, entry, providerId)) return;
      if (entry.retry[0]().interrupted) return;
    }
    armRetry(target, entry);
  }

  /** An assistant reply came after the errors: the provider works again. */
  function noteReply(sessionId: string): void {
    const entry = sessions.get(sessionId);
    if (!entry) return;
    clearTimer(entry);
    entry.retry[1](IDLE_RETRY);
    entry.rotation[1](null);
    entry.lastCounted = null;
  }

  /** The user stops the automatic retry and the rotation for the session. */
  function interrupt(sessionId: string): void {
    const entry = of(sessionId);
    clearTimer(entry);
    entry.retry[1]({ ...entry.retry[0](), dueAt: null, interrupted: true });
    const rotation = entry.rotation[0]();
    if (rotation) entry.rotation[1]({ ...rotation, inFlight: false, interrupted: true });
  }

  /** The session is no longer shown: nothing more is done for it and its counts start afresh. */
  function forget(sessionId: string): void {
    const entry = sessions.get(sessionId);
    if (entry) clearTimer(entry);
    sessions.delete(sessionId);
  }

  return {
    forget,
    retryState: (sessionId: string): RetryView => of(sessionId).retry[0](),
    rotationState: (sessionId: string): RotationView | null => of(sessionId).rotation[0](),
    noteError,
    noteReply,
    interrupt,
    dispose() {
      for (const entry of sessions.values()) clearTimer(entry);
      sessions.clear();
    },
  };
}

export type ErrorRecovery = ReturnType<typeof createErrorRecovery>;
