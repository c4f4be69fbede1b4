import { createComputed, createRoot, createSignal, on } from "solid-js";
import { t } from "../../i18n";
import { createClientRequestId } from "../../services/agent/ids";
import { takeStopEpisode } from "../eventTable";
import type { StopEpisode } from "../types";
import { type ActionsContext, messageOf, record } from "./context";

// Stopping a session. The engine answers a stop with the episode it joined when it can; otherwise
// the store waits for the session to settle, and says so when it does not, rather than pretending.

export const SETTLE_WAIT_MS = 8000;
export const SETTLE_POLL_MS = 200;
export const IN_FLIGHT_STOP_MS = 30_000;
const MAX_STOPS_IN_FLIGHT = 2;

export function createStop(ctx: ActionsContext) {
  const { store, core, client, clock } = ctx;
  const [stopsInFlight, setStopsInFlight] = createSignal(0);
  let lastStopAction: string | undefined;

  // A new episode owner, or an episode back to nothing, means this window's last stop belongs to no one.
  const disposeWatch = createRoot((dispose) => {
    createComputed(
      on(store.stopEpisode, (episode: StopEpisode | null, previous: StopEpisode | null | undefined) => {
        if (!episode || !previous) return;
        if ((episode.count === 0 && previous.count !== 0) || episode.ownerEpoch !== previous.ownerEpoch)
          lastStopAction = undefined;
      }),
    );
    return dispose;
  });

  const episodeCanStop = () => {
    const phase = store.stopEpisode()?.phase;
    return phase === "settling" || phase === "continuing";
  };
  const runningSubagents = () => store.subagentList().filter((s) => s.status === "running");
  // The button reads the clock, so it is read again when the first 30 s window it relies on closes.
  const [expired, setExpired] = createSignal(0);
  let expiryAt: number | undefined;
  let expiryTimer: unknown;
  function recent(since: number | null | undefined): boolean {
    if (since == null) return false;
    const end = since + IN_FLIGHT_STOP_MS;
    if (end <= clock.now()) return false;
    if (expiryAt === undefined || end < expiryAt) {
      clock.clearTimeout(expiryTimer);
      expiryAt = end;
      expiryTimer = clock.setTimeout(() => {
        expiryAt = undefined;
        setExpired((n) => n + 1);
      }, end - clock.now());
    }
    return true;
  }
  const youngInFlightPrompt = () => store.pendingZoneUsers().some((m) => recent(m.createdAt));

  /** Resolves true once the session is neither busy nor compacting, false after the wait. */
  function settled(): Promise<boolean> {
    const deadline = clock.now() + SETTLE_WAIT_MS;
    return new Promise((resolve) => {
      const check = () => {
        if (!store.busy() && !store.compacting()) return resolve(true);
        const left = deadline - clock.now();
        if (left <= 0) return resolve(false);
        clock.setTimeout(check, Math.min(SETTLE_POLL_MS, left));
      };
      check();
    });
  }

  /** The store's stop; true when the engine confirmed it or the session settled. */
  async function abort(): Promise<boolean> {
    const episode = store.stopEpisode();
    const stopActionId = createClientRequestId();
    const afterStopActionId = lastStopAction ?? episode?.lastActionId;
    lastStopAction = stopActionId;
    setStopsInFlight((n) => n + 1);
    let answer: Record<string, unknown>;
    try {
      answer = record(
        await client.abort(store.sessionId, {
          stopActionId,
          ...(afterStopActionId ? { afterStopActionId } : {}),
          ownerEpoch: episode?.ownerEpoch ?? 0,
        }),
      );
    } catch (error) {
      ctx.toast(messageOf(error), "error");
      return false;
    } finally {
      setStopsInFlight((n) => n - 1);
    }
    if (answer.stop && typeof answer.stop === "object") {
      takeStopEpisode(core, answer.stop);
      return true;
    }
    if (await settled()) return true;
    core.s.abortUnconfirmed[1](true);
    (ctx.warn ?? console.warn)(`[agent] abort not settled within ${SETTLE_WAIT_MS} ms for session ${store.sessionId}`);
    return false;
  }

  return {
    abort,
    stopsInFlight,
    /** Whether the stop button shows (read again as time passes: a send counts for 30 s). */
    stopShown(): boolean {
      expired();
      return (
        store.busy() ||
        recent(store.sendingSince()) ||
        youngInFlightPrompt() ||
        store.compacting() ||
        runningSubagents().length > 0 ||
        episodeCanStop() ||
        stopsInFlight() > 0
      );
    },
    /** The stop button: subagents alone are stopped one by one, anything else through `abort`. */
    async stop(): Promise<void> {
      if (stopsInFlight() >= MAX_STOPS_IN_FLIGHT) return;
      const onlySubagents =
        !episodeCanStop() &&
        !store.busy() &&
        !store.sending() &&
        !store.hasInFlightUser() &&
        !store.compacting() &&
        runningSubagents().length > 0;
      if (!onlySubagents) {
        await abort();
        return;
      }
      await Promise.all(
        runningSubagents().map((s) =>
          client.subagentAbort(store.sessionId, s.subagentId).catch((error) => ctx.toast(messageOf(error), "error")),
        ),
      );
    },
    /** The composer's warning while a stop is unconfirmed. */
    unconfirmedText: () => (store.abortUnconfirmed() ? t("session.stopUnconfirmed") : ""),
    dispose(): void {
      clock.clearTimeout(expiryTimer);
      disposeWatch();
    },
  };
}

export type Stop = ReturnType<typeof createStop>;
