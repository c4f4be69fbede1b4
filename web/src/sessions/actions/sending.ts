import { createSignal } from "solid-js";
import { t } from "../../i18n";
import { createClientRequestId } from "../../services/agent/ids";
import { isPromptAccepted } from "../../services/agent/small";
import { takeStopEpisode } from "../eventTable";
import type { TerminalHandOff } from "../storeCore";
import type { StoreMessage } from "../types";
import { type ActionsContext, messageOf, record, statusOf } from "./context";
import { type HeldItem, heldQueueKey, persistHeldItems, restoreHeldItems } from "./heldQueue";

// Sending prompts to a session: shown at once, steered into a running turn, held in this window
// when the engine refuses a normal prompt while a turn runs, and sent together once it completes.

export const REMOVE_ARM_MS = 3000;

export interface OutgoingPrompt {
  text: string;
  attachments?: readonly unknown[];
  clientRequestId?: string;
}

/** A failure is `silent` when it was already shown, or when the engine may have taken the prompt after all. */
export type SendResult =
  { kind: "sent"; messageId?: string } | { kind: "held" } | { kind: "failed"; error: unknown; silent: boolean };

export interface SendOptions {
  /** On failure the prompt goes back to the front of the held queue instead of showing as failed. */
  requeueOnFailure?: boolean;
}

export function createSending(ctx: ActionsContext) {
  const { store, core, client, clock } = ctx;
  const sessionId = store.sessionId;
  const key = heldQueueKey(sessionId);
  let counter = 0;
  let sendsInFlight = 0;
  const newHeldId = () => `q_${clock.now()}_${counter++}`;
  const [held, setHeld] = createSignal<readonly HeldItem[]>(
    restoreHeldItems(ctx.storage.read(key), newHeldId, clock.now()),
  );
  const [removeArmed, setRemoveArmed] = createSignal<string | null>(null);
  let removeTimer: unknown;
  let lastOfferAt: number | undefined;

  function showHeld(item: HeldItem): void {
    store.noteOptimisticUser({
      id: item.id,
      text: item.text,
      attachments: item.attachments,
      clientRequestId: item.clientRequestId,
      since: item.createdAt,
      heldQueue: true,
      marksSending: false,
    });
  }

  function setItems(next: readonly HeldItem[]): void {
    setHeld(next);
    persistHeldItems(ctx.storage, key, next);
  }

  function dropShown(ids: readonly string[]): void {
    core.batch(() => {
      for (const id of ids) core.removeMessage(id);
      core.publish();
    });
  }

  function hold(prompt: OutgoingPrompt, front = false): void {
    const item: HeldItem = {
      id: newHeldId(),
      text: prompt.text,
      attachments: [...(prompt.attachments ?? [])],
      createdAt: clock.now(),
      clientRequestId: prompt.clientRequestId || createClientRequestId(),
    };
    setItems(front ? [item, ...held()] : [...held(), item]);
    showHeld(item);
  }

  const acceptedByView = (clientRequestId: string) => {
    for (const receipt of core.view.receipts.values())
      if (receipt.clientRequestId === clientRequestId && (receipt.state === "queued" || receipt.state === "admitted"))
        return true;
    return false;
  };

  function patchMessage(id: string, patch: (message: StoreMessage) => StoreMessage): void {
    const message = core.messages.get(id);
    if (message) core.messages.set(id, patch(message));
  }

  /** The local prompt takes the engine's id (the view's receipts do this in view mode). */
  function merge(localId: string, messageId: string): void {
    const local = core.messages.get(localId);
    if (!local || core.mode === "view" || localId === messageId) return;
    core.batch(() => {
      const engine = core.messages.get(messageId);
      if (engine) {
        core.removeMessage(localId);
        if (local.localAttachments && !engine.localAttachments)
          core.messages.set(messageId, { ...engine, localAttachments: local.localAttachments });
      } else {
        const at = core.order.indexOf(localId);
        core.messages.delete(localId);
        core.messages.set(messageId, { ...local, id: messageId });
        core.order[at] = messageId;
      }
      core.publish();
    });
  }

  /** Sends one prompt with the rules for showing it and for each way it can fail. */
  async function send(prompt: OutgoingPrompt, options: SendOptions = {}): Promise<SendResult> {
    const steer = store.busy() || store.sending() || sendsInFlight > 0;
    const clientRequestId = prompt.clientRequestId || createClientRequestId();
    const attachments = prompt.attachments ?? [];
    const localId = store.noteOptimisticUser({
      text: prompt.text,
      attachments,
      clientRequestId,
      pending: core.mode === "view" || steer,
      steering: steer,
      marksSending: !steer,
    });
    const body: Record<string, unknown> = { text: prompt.text, clientRequestId };
    if (attachments.length) body.attachments = attachments;
    if (steer) body.queue = "steer";
    sendsInFlight += 1;
    try {
      const answer = record(await client.prompt(sessionId, body));
      takeStopEpisode(core, answer.stopEpisode);
      if (!isPromptAccepted(answer)) patchMessage(localId, (m) => ({ ...m, acceptanceUnknown: true }));
      const messageId = typeof answer.messageId === "string" && answer.messageId ? answer.messageId : undefined;
      if (messageId) merge(localId, messageId);
      return { kind: "sent", messageId };
    } catch (error) {
      if (acceptedByView(clientRequestId)) return { kind: "sent" };
      const status = statusOf(error);
      const ownSending = !steer;
      core.batch(() => {
        if (ownSending) core.s.sendingSince[1](null);
        if ((status === 409 && !steer) || options.requeueOnFailure) {
          core.removeMessage(localId);
          core.publish();
        }
      });
      if (status === 409 && !steer) {
        hold({ text: prompt.text, attachments, clientRequestId });
        return { kind: "held" };
      }
      if (options.requeueOnFailure) {
        hold({ text: prompt.text, attachments, clientRequestId }, true);
        ctx.toast(t("session.queue.insertFailed"), "error");
        return { kind: "failed", error, silent: true };
      }
      const unknown = core.messages.get(localId)?.acceptanceUnknown === true;
      const failReason = status ? `${messageOf(error)}（HTTP ${status}）` : messageOf(error);
      core.batch(() => {
        patchMessage(localId, (m) => ({ ...m, failed: true, pending: false, failReason }));
        core.publish();
      });
      return { kind: "failed", error, silent: unknown };
    } finally {
      sendsInFlight -= 1;
    }
  }

  /** Sends every held item as one prompt: texts joined by a blank line, the first item's request id. */
  async function sendHeld(): Promise<SendResult | undefined> {
    const items = held();
    if (items.length === 0) return undefined;
    setItems([]);
    dropShown(items.map((item) => item.id));
    const result = await send({
      text: items.map((item) => item.text).join("\n\n"),
      attachments: items.flatMap((item) => item.attachments),
      clientRequestId: items[0].clientRequestId,
    });
    if (result.kind === "failed" && !result.silent)
      ctx.toast(`${t("session.sendFailed")}：${messageOf(result.error)}`, "error");
    return result;
  }

  function onTerminal(handOff: TerminalHandOff): void {
    const items = held();
    if (handOff.reason === "completed") {
      // A reconcile may report a completion older than what is held; that turn was not the one waited for.
      if (handOff.source === "reconcile" && handOff.at !== undefined && items.length && handOff.at < items[0].createdAt)
        return;
      void sendHeld();
      return;
    }
    const at = handOff.at ?? clock.now();
    const count = items.length + store.queue().followUp;
    if (count === 0 || lastOfferAt === at) return;
    lastOfferAt = at;
    ctx.toast(t("session.queue.resumeOffer", { count }), "info", () => void resumeAll());
  }

  /** Sends the engine's follow-up queue now; false when it did not. */
  async function drainNow(): Promise<boolean> {
    try {
      takeStopEpisode(core, record(await client.drainQueuedMessages(sessionId)).stopEpisode);
      return true;
    } catch (error) {
      const busy = statusOf(error) === 409;
      ctx.toast(busy ? t("session.queue.drainBusy") : t("session.queue.drainFailed"), busy ? "info" : "error");
      return false;
    }
  }

  async function resumeAll(): Promise<void> {
    await sendHeld();
    if (store.queue().followUp > 0) await drainNow();
  }

  return {
    held,
    hold,
    send,
    sendHeld,
    onTerminal,
    resumeAll,
    drainNow,
    /** Withdraws a prompt the engine holds in its queue; the failure is shown, and the text when asked. */
    async recallQueued(messageId: string): Promise<boolean> {
      try {
        await client.recallQueuedMessage(sessionId, messageId);
        return true;
      } catch (error) {
        ctx.toast(`${t("session.queue.recallFailed")}：${messageOf(error)}`, "error");
        return false;
      }
    },
    /** The held item whose removal waits for a second click. */
    removeArmed,
    /** Shows the restored items; called once the store's first messages are in. */
    showRestored(): void {
      for (const item of held()) showHeld(item);
    },

    /** A prompt from the composer: resolves once it is sent or held, rejects with a failure to report. */
    async sendPrompt(prompt: OutgoingPrompt): Promise<void> {
      const result = await send(prompt);
      if (result.kind === "failed" && !result.silent) throw result.error;
    },

    /** Sends a failed prompt again under its request id. */
    async retryFailed(messageId: string): Promise<void> {
      const message = core.messages.get(messageId);
      if (!message?.failed) return;
      dropShown([messageId]);
      const text = message.parts.find((p) => p.kind === "text")?.text ?? "";
      const result = await send({
        text,
        attachments: message.localAttachments,
        clientRequestId: message.clientRequestId,
      });
      if (result.kind === "failed" && !result.silent)
        ctx.toast(`${t("session.sendFailed")}：${messageOf(result.error)}`, "error");
    },
    removeFailed(messageId: string): void {
      if (core.messages.get(messageId)?.failed) dropShown([messageId]);
    },

    /** Sends a held item now: into the running turn while busy, else as a prompt of its own. */
    async insertHeld(itemId: string): Promise<void> {
      const item = held().find((i) => i.id === itemId);
      if (!item) return;
      setItems(held().filter((i) => i !== item));
      dropShown([item.id]);
      const steer = store.busy() || store.sending() || sendsInFlight > 0;
      const result = await send(item, { requeueOnFailure: steer });
      if (result.kind === "failed" && !result.silent)
        ctx.toast(`${t("session.sendFailed")}：${messageOf(result.error)}`, "error");
    },
    /** The first click arms the removal for a moment; the second removes the item. */
    removeHeld(itemId: string): void {
      if (removeArmed() !== itemId) {
        clock.clearTimeout(removeTimer);
        setRemoveArmed(itemId);
        removeTimer = clock.setTimeout(() => setRemoveArmed(null), REMOVE_ARM_MS);
        return;
      }
      clock.clearTimeout(removeTimer);
      setRemoveArmed(null);
      setItems(held().filter((i) => i.id !== itemId));
      dropShown([itemId]);
    },
    dispose(): void {
      clock.clearTimeout(removeTimer);
    },
  };
}

export type Sending = ReturnType<typeof createSending>;
