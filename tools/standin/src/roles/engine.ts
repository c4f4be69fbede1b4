import path from "node:path";
import { tokenGuard } from "../local-token.js";
import { Persisted, dataDir } from "../persist.js";
import { HttpError, Service, originsFrom } from "../service.js";
import { accessTokenClaims } from "./daemonAuth.js";
import { registerEngineAgent } from "./engineAgent.js";
import { registerEngineEvents } from "./engineEvents.js";

type Json = Record<string, unknown>;

// What a fresh engine answers: the groups the interface reads, with the engine's own defaults.
export function defaultSettings(): Json {
  return {
    display: {
      language: "zh",
      theme: "system",
      fontSize: "m",
      reduceMotion: false,
      sessionVerbosity: "collapsed",
      codeTheme: "auto",
    },
    notifications: { sessionEnd: true, pendingInteraction: true, sound: true },
    permissions: { mode: "always-ask", headless: "deny", dangerConfirm: true, rules: [] },
    agent: { autoCompaction: true, autoRetry: true },
    // Past the first-run questions, so the pages open without their dialog; tests clear it.
    persona: { onboarded: "1", role: "dev_pro", roleCustom: "", industry: "" },
  };
}

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The engine: health, the user's settings object ("/agent/settings") and the other /agent routes. */
export function createEngine(env: NodeJS.ProcessEnv = process.env) {
  const service = new Service({ name: "engine", allowedOrigins: originsFrom(env.VASK_ENGINE_CORS_ORIGINS) });
  const dir = dataDir(env);
  const settings = new Persisted<Json>(dir && path.join(dir, "engine-settings.json"), defaultSettings);
  const guard = tokenGuard(env);

  service
    .route("GET", "/health", () => ({ status: 200, json: { ok: true, service: "vask-engine", kernel: "rud" } }))
    .route("GET", "/agent/settings", (req) => {
      guard(req);
      // A page signed in to the desktop carries the account's token: the engine learns its user.
      const claims = accessTokenClaims(env, req.headers.authorization);
      const known = settings.get().rivivu;
      if (claims && !(isObject(known) && isObject(known.user)))
        agent.providers.signIn({ email: `${claims.sub}@users.vask.example`, avatar: "" });
      return { status: 200, json: settings.get() };
    })
    .route("PUT", "/agent/settings", (req) => {
      guard(req);
      if (!isObject(req.body)) throw new HttpError(400, "settings must be a JSON object", "invalid_settings");
      settings.set(req.body);
      settingsUpdated();
      return { status: 200, json: settings.get() };
    })
    .route("PUT", "/agent/settings/display-style", (req) => {
      guard(req);
      const style = isObject(req.body) ? req.body.style : undefined;
      if (typeof style !== "string" || !style) throw new HttpError(400, "style must be a text", "invalid_style");
      const next = structuredClone(settings.get());
      const display = isObject(next.display) ? next.display : (next.display = {});
      (display as Json).toolGroupStyle = style;
      settings.set(next);
      settingsUpdated();
      return { status: 200, json: settings.get() };
    });

  const events = registerEngineEvents(service, env);
  // Other windows and pages learn of a write from the stream, as from the engine.
  const settingsUpdated = () =>
    events.publish(["global"], { type: "config.updated", ts: Date.now(), data: { key: "settings" } });
  // Signing in to the platform puts its user into the settings, as the engine does.
  const agent = registerEngineAgent(service, guard, events, env, (user) => {
    const next = structuredClone(settings.get());
    if (user) next.rivivu = { ...(isObject(next.rivivu) ? next.rivivu : {}), user };
    else if (isObject(next.rivivu)) delete next.rivivu.user;
    settings.set(next);
  });

  return { service, settings, agent, events, sessions: agent.sessions };
}
