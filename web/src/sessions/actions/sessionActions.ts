import { t } from "../../i18n";
import { createStoreContext } from "../../shared/storeContext";
import type { ComposerHandOff, ComposerPrompt, StopControl } from "../../composer/composerStore";
import type { SlashAction } from "../../composer/slash";
import type { TranscriptActions } from "../../transcript/sessionActionsPort";
import { type SessionStore, sessionCore } from "../sessionStore";
import { type SessionActionsDeps, messageOf } from "./context";
import { createLoop } from "./loop";
import { createSending } from "./sending";
import { createStop } from "./stop";
import { createUpkeep } from "./upkeep";

// The actions on one session store, made with the store and ended with it, and the window's
// registry that hands the composer its sending and slash actions.

export function createSessionActions(store: SessionStore, deps: SessionActionsDeps) {
  const ctx = { ...deps, store, core: sessionCore(store) };
  const sending = createSending(ctx);
  const loop = createLoop(ctx, sending);
  const stop = createStop(ctx);
  const upkeep = createUpkeep(ctx);
  sending.showRestored();
  const stopControl: StopControl = {
    shown: stop.stopShown,
    warning: stop.unconfirmedText,
    stop: () => void stop.stop(),
  };
  const stopTerminal = store.onTerminal((handOff) => {
    // The loop looks first: a held queue waiting to go takes the place of its next round.
    loop.onTerminal(handOff.reason);
    sending.onTerminal(handOff);
  });

  return {
    store,
    held: sending.held,
    removeArmed: sending.removeArmed,
    /** Sends a prompt from the composer; rejects with the failure the composer reports. */
    sendPrompt(prompt: { text: string; attachments?: readonly unknown[] }): Promise<void> {
      const text = prompt.text.trim();
      const attachments = prompt.attachments ?? [];
      if (!text && attachments.length === 0) return Promise.resolve();
      loop.takePrompt(text);
      return sending.sendPrompt({ text, attachments });
    },
    retryFailed: sending.retryFailed,
    removeFailed: sending.removeFailed,
    insertHeld: sending.insertHeld,
    removeHeld: sending.removeHeld,
    resumeAll: sending.resumeAll,
    drainNow: sending.drainNow,
    recallQueued: sending.recallQueued,
    abort: stop.abort,
    stop: stop.stop,
    stopShown: stop.stopShown,
    stopUnconfirmedText: stop.unconfirmedText,
    stopControl,
    loop: loop.state,
    loopCommand: loop.command,
    loopLabel: loop.label,
    closeLoop: loop.close,
    compact: upkeep.compact,
    toggleTask: upkeep.toggleTask,
    dispose() {
      stopTerminal();
      sending.dispose();
      stop.dispose();
    },
  };
}

export type SessionActions = ReturnType<typeof createSessionActions>;

const isHeldId = (id: string) => id.startsWith("q_");

/** Slash actions another area carries out (branch, handoff, the subagent panel...). */
export type SlashHandlers = Partial<Record<SlashAction, (sessionId: string, argument: string) => void>>;

export interface SessionActionsRegistryDeps extends SessionActionsDeps {
  navigate(path: string): void;
}

/** One window's session actions, by session id, for as long as each store lives. */
export function createSessionActionsRegistry(deps: SessionActionsRegistryDeps) {
  const bySession = new Map<string, SessionActions>();
  const handlers: SlashHandlers = {};

  function runSlashAction(sessionId: string, action: SlashAction, argument: string): void {
    const actions = bySession.get(sessionId);
    switch (action) {
      case "compact":
        void actions?.compact(argument);
        return;
      case "loop":
        actions?.loopCommand(argument);
        return;
      case "plan":
        deps.toast(t("slash.action.plan.unavailable"), "info");
        return;
      case "extensions":
        deps.navigate("/settings/extensions");
        return;
      default:
        handlers[action]?.(sessionId, argument);
    }
  }

  return {
    /** Made with each store (the session manager calls it); the returned function ends them. */
    attach(store: SessionStore): () => void {
      const actions = createSessionActions(store, deps);
      bySession.set(store.sessionId, actions);
      return () => {
        actions.dispose();
        if (bySession.get(store.sessionId) === actions) bySession.delete(store.sessionId);
      };
    },
    get: (sessionId: string): SessionActions | undefined => bySession.get(sessionId),
    /** Slash actions carried out elsewhere plug in here. */
    handleSlash(more: SlashHandlers): void {
      Object.assign(handlers, more);
    },
    runSlashAction,
    /** What the transcript's buttons on a session's prompts do. */
    transcriptActions(sessionId: string): TranscriptActions {
      const on = (run: (actions: SessionActions, messageId: string) => unknown) => (messageId: string) => {
        const actions = bySession.get(sessionId);
        if (actions) void run(actions, messageId);
      };
      return {
        retryPrompt: on((a, id) => a.retryFailed(id)),
        removePrompt: on((a, id) => (isHeldId(id) ? a.removeHeld(id) : a.removeFailed(id))),
        insertPrompt: on((a, id) => a.insertHeld(id)),
        recallPrompt: on((a, id) => !isHeldId(id) && a.recallQueued(id)),
        removeArmed: () => bySession.get(sessionId)?.removeArmed() ?? null,
        // A reply cut off at its length limit goes on with a prompt of its own.
        continueReply: on((a) =>
          a
            .sendPrompt({ text: t("session.continuePrompt") })
            .catch((error: unknown) => deps.toast(`${t("session.sendFailed")}：${messageOf(error)}`, "error")),
        ),
      };
    },
    /** What the composer hands over (its prompts and slash actions) and the stop it shows. */
    composerHandOff(): Pick<ComposerHandOff, "sendPrompt" | "runSlashAction" | "stopControl"> {
      return {
        sendPrompt: async (sessionId: string, prompt: ComposerPrompt) => {
          const actions = bySession.get(sessionId);
          if (!actions) throw new Error(`session ${sessionId} is not open`);
          await actions.sendPrompt(prompt);
        },
        runSlashAction,
        stopControl: (sessionId: string) => bySession.get(sessionId)?.stopControl,
      };
    },
  };
}

export type SessionActionsRegistry = ReturnType<typeof createSessionActionsRegistry>;
export const [SessionActionsProvider, useSessionActions] =
  createStoreContext<SessionActionsRegistry>("useSessionActions");
