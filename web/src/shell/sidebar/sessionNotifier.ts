import { t } from "../../i18n";
import type { NotifyOptions } from "../../native/operations";
import type { EngineEvent } from "../../sessions/engineEvent";
import type { HubHandler, HubSink } from "../../sessions/eventHub";
import type { Clock } from "../../shared/clock";
import type { ChimeKind } from "./sessionSounds";

// Desktop notices and chimes for sessions: when a turn ends, and when a session asks the user
// something. Each step is a sink of the engine event hub, so a failing step is reported there and
// never reaches the user; none may run twice, and each stops once the notifier's scope has ended.

export const PENDING_NOTICE_GAP_MS = 10_000;
export const PENDING_TEXT_LIMIT = 96;
export const SCOPE_CLOSED = "event_scope_closed";

export interface SessionNotifierDeps {
  subscribeEvents(handler: HubHandler): () => void;
  getSetting(path: string): unknown;
  hasFocus(): boolean;
  notify(options: NotifyOptions, signal?: AbortSignal): Promise<unknown>;
  sessionTitle(id: string): Promise<string>;
  /** The text parts of the session's last assistant message, joined by newlines. */
  lastReplyText(id: string): Promise<string>;
  /** The spoken-digest task's summary of a text, under a cache key. */
  digest(key: string, text: string): Promise<string>;
  chime(kind: ChimeKind): void;
  /** A click on a notice the page showed itself. */
  openSession(id: string): void;
  clock: Clock;
}

const on = (deps: SessionNotifierDeps, path: string) => deps.getSetting(path) !== false;

/** A request's text for the notice body: trimmed, cut to 96 characters with an ellipsis. */
export function requestText(event: EngineEvent): string {
  const data = event.data;
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  const raw =
    event.type === "permission.requested"
      ? text(data.title)
      : [text(data.title), text(data.body)].filter(Boolean).join("\n");
  const trimmed = raw.trim();
  return trimmed.length > PENDING_TEXT_LIMIT ? `${trimmed.slice(0, PENDING_TEXT_LIMIT)}…` : trimmed;
}

export function startSessionNotifier(deps: SessionNotifierDeps): () => void {
  const scope = new AbortController();
  const lastPending = new Map<string, number>();

  const guard = () => {
    if (scope.signal.aborted) throw new Error(SCOPE_CLOSED);
  };
  const sink = (id: string, apply: () => unknown): HubSink => ({
    id,
    idempotent: false,
    apply() {
      guard();
      return apply();
    },
  });

  function titleOf(id: string): () => Promise<string> {
    let title: Promise<string> | undefined;
    return () =>
      (title ??= deps.sessionTitle(id).then(
        (text) => text || id,
        () => id,
      ));
  }

  function send(sessionId: string, state: string, title: string, subtitle: string, body: string) {
    guard();
    return deps.notify(
      {
        title,
        subtitle,
        body,
        sessionId,
        state,
        tag: `vask-session-${sessionId}`,
        onClick: () => deps.openSession(sessionId),
      },
      scope.signal,
    );
  }

  function endSinks(event: EngineEvent, sessionId: string): HubSink[] {
    const reason = event.data.reason;
    if (reason !== "completed" && reason !== "error") return [];
    const title = titleOf(sessionId);
    const heading = t(reason === "error" ? "notify.sessionError" : "notify.sessionCompleted");
    const wanted = () => on(deps, "notifications.sessionEnd");
    const shown = () => wanted() && !deps.hasFocus();
    return [
      sink("sound", () => {
        if (wanted() && on(deps, "notifications.sound")) deps.chime(reason === "error" ? "error" : "info");
      }),
      sink("skeleton", async () => {
        if (!shown()) return;
        const name = await title();
        await send(sessionId, reason, heading, name, name);
      }),
      sink("digest", async () => {
        if (!shown()) return;
        const name = await title();
        const reply = await deps.lastReplyText(sessionId);
        guard();
        if (!reply.trim()) return;
        const summary = await deps.digest(`notify:${sessionId}`, reply);
        if (summary && summary !== name) await send(sessionId, reason, heading, name, summary);
      }),
    ];
  }

  function pendingSinks(event: EngineEvent, sessionId: string): HubSink[] {
    let allowed = false;
    const title = titleOf(sessionId);
    const wanted = () => on(deps, "notifications.pendingInteraction");
    return [
      sink("throttle", () => {
        const now = deps.clock.now();
        const last = lastPending.get(sessionId);
        allowed = last === undefined || now - last >= PENDING_NOTICE_GAP_MS;
        if (allowed) lastPending.set(sessionId, now);
      }),
      sink("sound", () => {
        if (allowed && wanted() && on(deps, "notifications.sound")) deps.chime("info");
      }),
      sink("notice", async () => {
        if (!allowed || !wanted() || deps.hasFocus()) return;
        const name = await title();
        await send(sessionId, "pending", t("notify.needsAttention"), name, requestText(event) || name);
      }),
    ];
  }

  const stop = deps.subscribeEvents({
    sinks(event) {
      const sessionId = event.sessionId;
      if (!sessionId || scope.signal.aborted) return [];
      if (event.type === "session.status" && event.data.status === "idle") return endSinks(event, sessionId);
      if (event.type === "question.requested" || event.type === "permission.requested")
        return pendingSinks(event, sessionId);
      return [];
    },
  });
  return () => {
    scope.abort();
    stop();
  };
}
