import { HttpError } from "../service.js";
import type { Json } from "./engineAgentKit.js";
import {
  type HistoryMessage,
  type OpenRequest,
  type Part,
  type QueueItem,
  type StoredSession,
  publicMessage,
  queueCounts,
  queueItems,
} from "./engineHistory.js";
import { type Outcome, type Script, scriptFor } from "./engineScripts.js";
import type { EngineSessions } from "./engineState.js";
import {
  type HoldKind,
  type SubagentRun,
  type TurnContext,
  type TurnState,
  Stop,
  closeOpen,
  endMessage,
  playStep,
} from "./engineSteps.js";

// The course of a turn: it starts busy with its user messages, plays its script's steps (letting
// steering prompts in between them), and ends idle with a terminal reason; a completed turn hands
// the queued prompts to the next one. Aborts, the control route's releases and engine restarts
// reach a running turn here.

export interface Prompt {
  messageId: string;
  text: string;
  clientRequestId: string;
  attachments?: Json[];
  steering?: boolean;
}

type Hold = NonNullable<TurnState["hold"]> & { resolve(value: unknown): void; reject(stop: Stop): void };

class Turn implements TurnState {
  stopped: Stop | null = null;
  hold: Hold | null = null;
  message: HistoryMessage | null = null;
  readonly tools = new Set<string>();
  readonly subagents = new Map<string, SubagentRun>();
  readonly abortedSubagents = new Set<string>();
  readonly requests = new Set<string>();
  readonly vars;
  errorSent = false;
  readonly users: HistoryMessage[] = [];
  step = 0;
  /** Set while an aborted turn's terminal is withheld; calling it sends the terminal. */
  releaseTerminal: (() => void) | null = null;

  constructor(
    readonly script: Script,
    prompt: string,
  ) {
    this.vars = { prompt, answer: "", decision: "" };
  }

  stop(stop: Stop): void {
    if (this.stopped) return;
    this.stopped = stop;
    this.hold?.reject(stop);
  }
}

interface PendingRequest {
  kind: "permission" | "question";
  request: Json;
  turn: Turn;
}

const FINISH_REASONS = { completed: "stop", aborted: "aborted", error: "error" } as const;

export class TurnRunner {
  private readonly turns = new Map<string, Turn>();
  private readonly requests = new Map<string, PendingRequest>();
  private readonly nextScripts = new Map<string, Script>();
  private readonly idleWaiters = new Map<string, Array<() => boolean>>();
  private readonly holdWaiters = new Map<string, Array<() => boolean>>();

  constructor(private readonly state: EngineSessions) {
    state.events.onRestart(() => this.restart());
  }

  busy(sessionId: string): boolean {
    return this.turns.has(sessionId);
  }

  /** The script the session's next prompt plays, instead of the one its words choose. */
  setNextScript(sessionId: string, script: Script): void {
    this.nextScripts.set(sessionId, script);
  }

  start(s: StoredSession, prompts: Prompt[]): void {
    const text = prompts[0].text;
    const words = s.labels.includes("headless") && text.includes("\n\n") ? text.slice(text.indexOf("\n\n") + 2) : text;
    const script = this.nextScripts.get(s.id) ?? scriptFor(words);
    this.nextScripts.delete(s.id);
    const turn = new Turn(script, prompts.map((p) => p.text).join("\n\n"));
    this.turns.set(s.id, turn);
    const now = Date.now();
    s.status = "busy";
    s.turnStartedAt = now;
    s.updatedAt = now;
    const epoch = s.stopEpisode.epoch + 1;
    s.stopEpisode = { epoch, ownerEpoch: epoch, count: 0, phase: "continuing" };
    this.state.emit(s, "session.status", { status: "busy", turnStartedAt: now });
    this.state.change(
      s,
      prompts.map((p) => this.addUser(s, turn, p)),
    );
    this.queueSnapshot(s);
    // A fault of the stand-in itself is logged; it must not end the whole process.
    this.run(s, turn).catch((error) => console.error(`[standin engine] turn of ${s.id} failed:`, error));
  }

  private addUser(s: StoredSession, turn: Turn, p: Prompt): HistoryMessage {
    const attachments: Part[] = (p.attachments ?? []).map((a, i) => ({
      ...a,
      id: `p_${i + 1}`,
      kind: String(a.mime ?? "").startsWith("image/") ? "image" : "attachment",
    }));
    const m: HistoryMessage = {
      id: p.messageId,
      role: "user",
      createdAt: Date.now(),
      parts: [{ id: "p_0", kind: "text", text: p.text }, ...attachments],
      clientRequestId: p.clientRequestId,
      contentVersion: 1,
      ...(p.steering ? { steering: true } : {}),
    };
    s.messages.push(m);
    s.receipts[m.id] = {
      clientRequestId: p.clientRequestId,
      state: "admitted",
      localCompleted: false,
      messageId: m.id,
    };
    turn.users.push(m);
    this.state.emit(s, "message.start", { messageId: m.id, message: publicMessage(m) });
    this.state.emit(s, "message.end", { messageId: m.id, message: publicMessage(m) });
    return m;
  }

  private context(s: StoredSession, turn: Turn): TurnContext {
    return {
      s,
      turn,
      state: this.state,
      pace: () => this.pace(turn),
      wait: (hold, afterMs) => this.wait(s, turn, hold, afterMs),
      request: (kind, request) => {
        const requestId = request.requestId as string;
        this.requests.set(requestId, { kind, request, turn });
        turn.requests.add(requestId);
        this.state.emit(s, `${kind}.requested`, request);
        this.sessionState(s, turn);
      },
      resolveRequest: (requestId, resolution) => {
        const pending = this.requests.get(requestId);
        if (!pending) return;
        this.requests.delete(requestId);
        turn.requests.delete(requestId);
        const closed = resolution ?? (pending.kind === "permission" ? { decision: "deny" } : { answer: null });
        this.state.emit(s, `${pending.kind}.resolved`, { requestId, ...closed });
        this.sessionState(s, turn);
      },
    };
  }

  private sessionState(s: StoredSession, turn: Turn): void {
    const open = [...turn.requests].map((id) => this.requests.get(id)?.request).filter((r): r is Json => !!r);
    const current = open.at(-1);
    this.state.emit(s, "session.state", {
      pendingInteractionCount: open.length,
      pendingInteraction: current ? { title: current.title } : null,
      currentTool: current ? { toolCallId: current.toolCallId } : null,
    });
  }

  private pace(turn: Turn): Promise<void> {
    const ms = this.state.config.paceMs;
    return new Promise<void>((resolve) => (ms > 0 ? setTimeout(resolve, ms) : setImmediate(resolve))).then(() => {
      if (turn.stopped) throw turn.stopped;
    });
  }

  private wait(
    s: StoredSession,
    turn: Turn,
    hold: { kind: HoldKind; requestId?: string; label?: string },
    afterMs?: number,
  ): Promise<unknown> {
    if (turn.stopped) return Promise.reject(turn.stopped);
    return new Promise((resolve, reject) => {
      let timer: NodeJS.Timeout | undefined;
      const settle = () => {
        clearTimeout(timer);
        turn.hold = null;
      };
      turn.hold = {
        ...hold,
        resolve: (value) => (settle(), resolve(value)),
        reject: (stop) => (settle(), reject(stop)),
      };
      if (afterMs !== undefined) timer = setTimeout(() => turn.hold?.resolve("elapsed"), afterMs);
      if (hold.kind !== "retry") this.wake(this.holdWaiters, s.id);
    });
  }

  private async run(s: StoredSession, turn: Turn): Promise<void> {
    const ctx = this.context(s, turn);
    let outcome: Outcome & { code?: string } = turn.script.outcome;
    try {
      await this.pace(turn);
      for (const step of turn.script.steps) {
        this.deliverSteering(ctx);
        turn.step += 1;
        await playStep(ctx, step);
      }
    } catch (error) {
      if (!(error instanceof Stop)) {
        console.error(`[standin engine] turn of ${s.id} failed:`, error);
        outcome = { reason: "error", message: String(error) };
      }
    }
    const stop = turn.stopped;
    if (stop?.why === "gone") return this.forget(s, turn);
    if (stop?.outcome) outcome = stop.outcome;
    if (stop?.why === "aborted") outcome = { reason: "aborted" };
    if (stop?.why === "interrupted") outcome = interrupted();
    closeOpen(ctx, FINISH_REASONS[outcome.reason]);
    if (stop?.why === "aborted" && this.state.config.withholdTerminal) {
      await new Promise<void>((resolve) => (turn.releaseTerminal = resolve));
      turn.releaseTerminal = null;
      // An engine restart while the terminal waited makes it an interruption after all.
      if (turn.stopped?.why === "interrupted") outcome = interrupted();
    }
    this.finish(s, turn, outcome);
  }

  private finish(s: StoredSession, turn: Turn, outcome: Outcome & { code?: string }): void {
    const now = Date.now();
    const { reason, tondErrorType } = outcome;
    s.status = "idle";
    s.turnStartedAt = null;
    s.updatedAt = now;
    s.lastTerminal = { reason, at: now, ...(tondErrorType ? { tondErrorType } : {}) };
    s.terminal = { revision: s.revision + 1, at: now, reason };
    for (const m of turn.users) if (s.receipts[m.id]) s.receipts[m.id].localCompleted = true;
    s.stopEpisode =
      reason === "aborted" ? { ...s.stopEpisode, phase: "stopped" } : { ...s.stopEpisode, count: 0, phase: "idle" };
    const error =
      reason === "error"
        ? {
            code: outcome.code ?? tondErrorType ?? "session.error",
            message: outcome.message ?? "本轮出错",
            tondErrorType,
            retryable: true,
          }
        : undefined;
    // The view projection carries no status events, so a failed turn always says why on its own.
    if (error && !turn.errorSent) this.state.emit(s, "session.error", { ...error, messageId: s.messages.at(-1)?.id });
    this.state.emit(s, "session.status", {
      status: "idle",
      reason,
      lastTerminal: s.lastTerminal,
      ...(error ? { error } : {}),
    });
    this.state.change(s, []);
    this.queueSnapshot(s);
    this.state.listed(s, "session.updated");
    this.turns.delete(s.id);
    this.state.save(s);
    if (reason === "completed" && s.queue.length > 0) this.dispatchQueue(s);
    else this.wake(this.idleWaiters, s.id);
  }

  /** A deleted session's turn ends without a word. */
  private forget(s: StoredSession, turn: Turn): void {
    for (const id of turn.requests) this.requests.delete(id);
    this.turns.delete(s.id);
    this.wake(this.idleWaiters, s.id);
  }

  /** Steering prompts join the running turn between two steps, each as a user message. */
  private deliverSteering(ctx: TurnContext): void {
    const { s } = ctx;
    const steering = s.queue.filter((q) => q.queue === "steer");
    if (steering.length === 0) return;
    endMessage(ctx, "stop");
    s.queue = s.queue.filter((q) => q.queue !== "steer");
    const users = steering.map((item) => {
      this.state.emit(s, "queue.updated", { ...queueCounts(s), dispatchedMessageId: item.messageId });
      return this.addUser(s, ctx.turn as Turn, { ...item, steering: true });
    });
    this.state.change(s, users);
  }

  /** After a completed turn every queued prompt runs, in one turn. */
  private dispatchQueue(s: StoredSession): void {
    const items = s.queue.splice(0);
    for (const item of items)
      this.state.emit(s, "queue.updated", { ...queueCounts(s), dispatchedMessageId: item.messageId });
    this.start(s, items);
  }

  enqueue(s: StoredSession, item: QueueItem): void {
    s.queue.push(item);
    s.receipts[item.messageId] = {
      clientRequestId: item.clientRequestId,
      state: "queued",
      localCompleted: false,
      messageId: item.messageId,
    };
    const message = {
      id: item.messageId,
      role: "user",
      createdAt: item.timestamp,
      parts: [{ id: "p_0", kind: "text", text: item.text }],
      clientRequestId: item.clientRequestId,
    };
    this.state.emit(s, "message.start", { messageId: item.messageId, message, queued: true, queue: item.queue });
    this.state.emit(s, "queue.updated", queueCounts(s));
    this.state.change(s, []);
  }

  withdraw(s: StoredSession, messageId: string): QueueItem {
    const at = s.queue.findIndex((q) => q.messageId === messageId);
    if (at < 0) throw new HttpError(404, "queued message not found", "not_found");
    const [item] = s.queue.splice(at, 1);
    s.receipts[messageId].state = "removed";
    this.state.emit(s, "message.removed", { messageId });
    this.state.emit(s, "queue.updated", queueCounts(s));
    this.state.change(s, []);
    return item;
  }

  /** Runs the follow-up queue now; 409 while a turn runs. */
  drain(s: StoredSession): number {
    if (this.busy(s.id)) throw new HttpError(409, "a turn is running", "queue.busy");
    const count = s.queue.length;
    if (count > 0) this.dispatchQueue(s);
    return count;
  }

  queueSnapshot(s: StoredSession): void {
    this.state.emit(s, "queue.snapshot", { stopEpisode: s.stopEpisode, ...queueCounts(s), items: queueItems(s) });
  }

  abort(s: StoredSession, stopActionId: unknown): Json {
    const turn = this.turns.get(s.id);
    if (!turn) return { ok: true, stop: s.stopEpisode };
    const episode = s.stopEpisode;
    episode.count = Math.min(2, episode.count + 1);
    episode.phase = "settling";
    if (typeof stopActionId === "string" && stopActionId) episode.lastActionId = stopActionId;
    turn.stop(new Stop("aborted"));
    this.queueSnapshot(s);
    return this.state.config.withholdTerminal ? { ok: true } : { ok: true, stop: episode };
  }

  /** POST abort-retry: a retry that is waiting gives up, and its turn ends with the error. */
  abortRetry(s: StoredSession): void {
    const hold = this.turns.get(s.id)?.hold;
    if (hold?.kind === "retry") hold.resolve("cut");
  }

  abortSubagent(s: StoredSession, subagentId: string): void {
    const turn = this.turns.get(s.id);
    if (!turn?.subagents.has(subagentId)) throw new HttpError(404, "no running subagent of that id", "not_found");
    turn.abortedSubagents.add(subagentId);
  }

  /** Ends a "hold" step, or sends an aborted turn's withheld terminal. */
  release(sessionId: string): boolean {
    const turn = this.turns.get(sessionId);
    if (turn?.hold?.kind === "hold") {
      turn.hold.resolve("released");
      return true;
    }
    if (turn?.releaseTerminal) {
      turn.releaseTerminal();
      return true;
    }
    return false;
  }

  /** The turn stops at once; nothing more is sent for it (its session is gone). */
  discard(sessionId: string): void {
    this.turns.get(sessionId)?.stop(new Stop("gone"));
    this.nextScripts.delete(sessionId);
  }

  answer(kind: "permission" | "question", requestId: string, value: unknown): void {
    const pending = this.requests.get(requestId);
    if (pending?.kind === kind) {
      if (pending.turn.hold?.requestId === requestId) pending.turn.hold.resolve(value);
      return;
    }
    for (const s of this.state.sessions.values()) {
      const open = s.openRequests?.find((r) => r.kind === kind && r.request.requestId === requestId);
      if (open) return this.closeOpen(s, open, value);
    }
    throw new HttpError(404, "request gone", "request.not_found");
  }

  /** A request left open outside any turn is answered: it closes without a turn to resume. */
  private closeOpen(s: StoredSession, open: OpenRequest, value: unknown): void {
    s.openRequests = s.openRequests?.filter((r) => r !== open);
    const resolution = open.kind === "permission" ? { decision: value } : { answer: value ?? null };
    this.state.emit(s, `${open.kind}.resolved`, { requestId: open.request.requestId as string, ...resolution });
    const left = [...(s.openRequests ?? []), ...this.turnRequests(s.id)];
    this.state.emit(s, "session.state", {
      pendingInteractionCount: left.length,
      pendingInteraction: left.length ? { title: left.at(-1)?.request.title } : null,
      currentTool: null,
    });
    this.state.save(s);
  }

  private turnRequests(sessionId: string): { kind: string; request: Json }[] {
    const turn = this.turns.get(sessionId);
    return turn ? [...turn.requests].flatMap((id) => this.requests.get(id) ?? []) : [];
  }

  pending(kind: "permission" | "question", workspace: string | undefined): Json[] {
    const open = [...this.state.sessions.values()].flatMap((s) => s.openRequests ?? []);
    return [...open, ...this.requests.values()]
      .filter((r) => r.kind === kind && (!workspace || r.request.workspace === workspace))
      .map((r) => r.request);
  }

  /** A new engine run: running turns end as interrupted, queued prompts are lost. */
  private restart(): void {
    for (const s of this.state.sessions.values()) {
      if (s.queue.length === 0) continue;
      const messageIds = s.queue.splice(0).map((q) => q.messageId);
      for (const id of messageIds) s.receipts[id].state = "lost";
      this.state.emit(s, "queue.lost", { messageIds });
      this.state.change(s, []);
    }
    for (const turn of this.turns.values()) {
      if (turn.releaseTerminal) {
        turn.stopped = new Stop("interrupted");
        turn.releaseTerminal();
      } else turn.stop(new Stop("interrupted"));
    }
  }

  describe(sessionId: string): Json {
    const turn = this.turns.get(sessionId);
    if (!turn) return { busy: false };
    const { kind, requestId, label } = turn.hold ?? {};
    return {
      busy: true,
      script: turn.script.name,
      step: turn.step,
      steps: turn.script.steps.length,
      hold: turn.hold ? { kind, requestId, label } : null,
      withheld: turn.releaseTerminal !== null,
      stopped: turn.stopped?.why ?? null,
    };
  }

  /** Resolves once the session runs no turn (a follow-up turn counts as running). */
  whenIdle(sessionId: string): Promise<void> {
    return this.when(this.idleWaiters, sessionId, () => !this.turns.has(sessionId));
  }

  /** Resolves once the session's turn waits for an answer or a release. */
  whenHeld(sessionId: string): Promise<void> {
    return this.when(this.holdWaiters, sessionId, () => {
      const hold = this.turns.get(sessionId)?.hold;
      return !!hold && hold.kind !== "retry";
    });
  }

  private when(waiters: Map<string, Array<() => boolean>>, sessionId: string, done: () => boolean): Promise<void> {
    return new Promise((resolve) => {
      if (done()) return resolve();
      const list = waiters.get(sessionId) ?? [];
      waiters.set(sessionId, list);
      list.push(() => done() && (resolve(), true));
    });
  }

  /** Re-checks the session's waiters; those whose condition holds now are done. */
  private wake(waiters: Map<string, Array<() => boolean>>, sessionId: string): void {
    const left = (waiters.get(sessionId) ?? []).filter((waiter) => !waiter());
    if (left.length > 0) waiters.set(sessionId, left);
    else waiters.delete(sessionId);
  }
}

function interrupted(): Outcome & { code: string } {
  return { reason: "error", code: "engine_restarted", message: "引擎已重启，本轮中断" };
}
