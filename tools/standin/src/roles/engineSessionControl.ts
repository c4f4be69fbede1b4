import { HttpError, type Reply, type Service } from "../service.js";
import { type Json, hex, isObject } from "./engineAgentKit.js";
import { type StoredSession, newSession, summary } from "./engineHistory.js";
import { type Outcome, SCRIPT_NAMES, type Step, parseScript } from "./engineScripts.js";
import { generatedSession } from "./engineSeed.js";
import type { EngineConfig, EngineSessions } from "./engineState.js";
import type { TurnRunner } from "./engineTurns.js";

// The control side of the engine's sessions (documented with the scripts, engineScripts.ts): over
// "/__standin/engine-sessions" for tests in other processes, and as functions for tests that run the
// stand-in in their own process.

export interface CreateOptions {
  messages?: number;
  id?: string;
  title?: string;
  workspace?: string;
}

const MAX_GENERATED = 100_000;

function text(body: Json, key: string): string {
  const value = body[key];
  if (typeof value !== "string" || !value) throw new HttpError(400, `${key} must be a text`, "invalid_action");
  return value;
}

export function registerEngineSessionControl(
  service: Service,
  state: EngineSessions,
  runner: TurnRunner,
  currentWorkspace: () => string,
) {
  const initial = { ...state.config };
  const api = {
    state,

    /** Back to the switches the engine started with (pace, projection, withheld terminal, reconcile). */
    resetConfig(): void {
      Object.assign(state.config, initial);
    },

    configure(patch: Partial<EngineConfig>): EngineConfig {
      const { paceMs, projection, withholdTerminal, reconcile } = patch;
      if (paceMs !== undefined && (!Number.isSafeInteger(paceMs) || paceMs < 0))
        throw new HttpError(400, "paceMs must be a non-negative integer", "invalid_config");
      if (projection !== undefined && projection !== "view" && projection !== "events")
        throw new HttpError(400, 'projection must be "view" or "events"', "invalid_config");
      for (const [key, value] of Object.entries({ withholdTerminal, reconcile }))
        if (value !== undefined && typeof value !== "boolean")
          throw new HttpError(400, `${key} must be true or false`, "invalid_config");
      Object.assign(
        state.config,
        Object.fromEntries(
          Object.entries({ paceMs, projection, withholdTerminal, reconcile }).filter(([, v]) => v !== undefined),
        ),
      );
      return { ...state.config };
    },

    /** What the session's next prompt plays: a script's name or its steps, and how it ends. */
    setNextScript(sessionId: string, script: string | Step[], outcome?: Outcome): void {
      state.get(sessionId);
      runner.setNextScript(sessionId, parseScript(script, outcome));
    },

    release: (sessionId: string): boolean => runner.release(sessionId),

    /** A session of that many generated messages (none by default), announced as created. */
    createSession(options: CreateOptions = {}): Json {
      const id = options.id ?? `ses_${hex(8)}`;
      if (state.sessions.has(id)) throw new HttpError(409, `session ${id} exists`, "session_exists");
      const count = options.messages ?? 0;
      if (!Number.isSafeInteger(count) || count < 0 || count > MAX_GENERATED)
        throw new HttpError(400, `messages must be an integer from 0 to ${MAX_GENERATED}`, "invalid_action");
      const workspace = options.workspace ?? currentWorkspace();
      const s: StoredSession =
        count > 0
          ? generatedSession(id, count, workspace, Date.now(), options.title)
          : newSession(id, workspace, Date.now(), options.title ? { title: options.title } : {});
      return summary(state.add(s));
    },

    /** Removes a message from the history: "message.removed", a change frame, and older cursors go stale. */
    removeMessage(sessionId: string, messageId: string): void {
      const s = state.get(sessionId);
      const at = s.messages.findIndex((m) => m.id === messageId);
      if (at < 0) throw new HttpError(404, "message not found", "message.not_found");
      s.messages.splice(at, 1);
      for (const marker of s.markers) if (marker.position > at) marker.position -= 1;
      state.emit(s, "message.removed", { messageId });
      state.change(s, [], [messageId]);
      state.newEpoch(s, false);
      state.save(s);
    },

    /** Older cursors of the session answer 409 "stale_cursor" from now on. */
    staleCursors(sessionId: string): void {
      state.newEpoch(state.get(sessionId), false);
    },

    describe(): Json {
      return {
        config: state.config,
        scripts: SCRIPT_NAMES,
        sessions: [...state.sessions.values()].map((s) => ({
          id: s.id,
          messages: s.messages.length,
          queue: s.queue.length,
          turn: runner.describe(s.id),
        })),
      };
    },

    whenIdle: (sessionId: string) => runner.whenIdle(sessionId),
    whenHeld: (sessionId: string) => runner.whenHeld(sessionId),
  };

  const act = (action: Json): Json | undefined => {
    switch (action.do) {
      case "script":
        api.setNextScript(
          text(action, "session"),
          action.script as string | Step[],
          action.outcome as Outcome | undefined,
        );
        return undefined;
      case "release":
        if (!api.release(text(action, "session")))
          throw new HttpError(409, "nothing of that session waits for a release", "not_held");
        return undefined;
      case "create":
        return api.createSession(action as CreateOptions);
      case "remove":
        api.removeMessage(text(action, "session"), text(action, "messageId"));
        return undefined;
      case "stale":
        api.staleCursors(text(action, "session"));
        return undefined;
      default:
        throw new HttpError(400, `unknown action ${JSON.stringify(action.do)}`, "invalid_action");
    }
  };

  const control =
    (handler: (body: Json) => Json | void) =>
    (body: unknown): Reply => {
      try {
        const extra = handler(isObject(body) ? body : {});
        return { status: 200, json: { ok: true, ...api.describe(), ...(extra ?? {}) } };
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        return { status: error.status, json: { ok: false, error: error.code, message: error.message } };
      }
    };

  service
    .controlRoute("GET", "/__standin/engine-sessions", () => ({ status: 200, json: api.describe() }))
    .controlRoute(
      "POST",
      "/__standin/engine-sessions/config",
      control((body) => void api.configure(body as Partial<EngineConfig>)),
    )
    .controlRoute(
      "POST",
      "/__standin/engine-sessions",
      control((body) => {
        const actions = Array.isArray(body.actions) ? body.actions : [body];
        const created = actions.map((action) => act(isObject(action) ? action : {})).filter((c): c is Json => !!c);
        return created.length ? { created } : undefined;
      }),
    );

  return api;
}
