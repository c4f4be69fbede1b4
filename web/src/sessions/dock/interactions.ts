import { type Accessor, createSignal } from "solid-js";
import { isRecord } from "../../shared/json";
import { askIdentity, multiChoiceSteps, startsWithSelectionCount } from "./questions";

// Answering the engine's permission requests and questions from their cards: one decision at a time
// per card, a request the engine no longer holds shows as invalidated, and a multi-choice answer is
// sent one toggle at a time, the follow-up questions of the same ask answered without the user.

export type PermissionDecision = "allow" | "always" | "deny";

export interface InteractionClient {
  answerPermission(requestId: string, decision: PermissionDecision): Promise<unknown>;
  answerQuestion(requestId: string, answer: unknown): Promise<unknown>;
}

export type CardPhase = "open" | "sending" | "submitted" | "answered" | "invalidated";

export interface CardState {
  phase: CardPhase;
  /** What was decided or answered, once the engine took it. */
  value?: unknown;
}

export interface InteractionActionsDeps {
  client: InteractionClient;
  /** An error toast with the failure's text. */
  reportError(message: string): void;
}

const statusOf = (error: unknown): number | undefined =>
  isRecord(error) || error instanceof Error
    ? ((error as { status?: unknown }).status as number | undefined)
    : undefined;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** A request the engine no longer holds: any client error but a time-out. */
export function invalidates(error: unknown): boolean {
  const status = statusOf(error);
  return typeof status === "number" && status >= 400 && status < 500 && status !== 408;
}

export function createInteractionActions(deps: InteractionActionsDeps) {
  const cards = new Map<string, [Accessor<CardState>, (next: CardState) => void]>();
  // Per ask: the card that started the multi-choice round and the labels still to send.
  const rounds = new Map<string, { cardId: string; rest: string[] }>();

  function card(requestId: string) {
    let entry = cards.get(requestId);
    if (!entry) {
      const [read, write] = createSignal<CardState>({ phase: "open" });
      entry = [read, write];
      cards.set(requestId, entry);
    }
    return entry;
  }

  const state = (requestId: string): CardState => card(requestId)[0]();
  const set = (requestId: string, next: CardState) => card(requestId)[1](next);

  async function decidePermission(requestId: string, decision: PermissionDecision): Promise<void> {
    if (state(requestId).phase !== "open") return;
    set(requestId, { phase: "sending" });
    try {
      await deps.client.answerPermission(requestId, decision);
      set(requestId, { phase: "answered", value: decision });
    } catch (error) {
      if (statusOf(error) === 404) return set(requestId, { phase: "invalidated" });
      set(requestId, { phase: "open" });
      deps.reportError(messageOf(error));
    }
  }

  /** A single answer: a label, "true"/"false", the typed text, or null to dismiss. */
  async function answerQuestion(requestId: string, answer: string | null): Promise<void> {
    if (state(requestId).phase !== "open") return;
    set(requestId, { phase: "sending" });
    try {
      await deps.client.answerQuestion(requestId, answer);
      set(requestId, { phase: "answered", value: answer });
    } catch (error) {
      if (statusOf(error) === 404) return set(requestId, { phase: "invalidated" });
      set(requestId, { phase: "open" });
      deps.reportError(messageOf(error));
    }
  }

  function failRound(key: string, cardId: string, error: unknown): void {
    rounds.delete(key);
    if (invalidates(error)) return set(cardId, { phase: "invalidated" });
    set(cardId, { phase: "open" });
    deps.reportError(messageOf(error));
  }

  /** Confirms a multi-choice question with the options the user ended up with. */
  async function resolveQuestionMulti(request: Record<string, unknown>, chosen: readonly string[]): Promise<void> {
    const requestId = String(request.requestId ?? "");
    if (!requestId || state(requestId).phase !== "open") return;
    const [first, ...rest] = multiChoiceSteps(request, chosen);
    const key = askIdentity(request);
    set(requestId, { phase: "sending" });
    if (rest.length) rounds.set(key, { cardId: requestId, rest });
    try {
      await deps.client.answerQuestion(requestId, first);
      set(requestId, { phase: "submitted", value: [...chosen] });
    } catch (error) {
      failRound(key, requestId, error);
    }
  }

  /** A new question came in: a follow-up of a round in progress is answered with its next label. */
  async function noteQuestion(request: Record<string, unknown>): Promise<void> {
    const key = askIdentity(request);
    const round = rounds.get(key);
    const requestId = String(request.requestId ?? "");
    if (!round || !requestId || !startsWithSelectionCount(String(request.title ?? ""))) return;
    const next = round.rest.shift()!;
    if (!round.rest.length) rounds.delete(key);
    set(requestId, { phase: "submitted", value: next });
    try {
      await deps.client.answerQuestion(requestId, next);
    } catch (error) {
      failRound(key, round.cardId, error);
    }
  }

  /**
   * The ask tool of a submitted multi-choice card ended: its details name the final selection, or
   * the round did not go through.
   */
  function noteAskEnded(requestId: string, details: unknown): void {
    if (state(requestId).phase !== "submitted") return;
    const final = isRecord(details) ? (details.selectedOptions ?? details.customInput) : undefined;
    set(requestId, final === undefined ? { phase: "invalidated" } : { phase: "answered", value: final });
  }

  return {
    cardState: (requestId: string): Accessor<CardState> => card(requestId)[0],
    decidePermission,
    answerQuestion,
    resolveQuestionMulti,
    noteQuestion,
    noteAskEnded,
  };
}

export type InteractionActions = ReturnType<typeof createInteractionActions>;
