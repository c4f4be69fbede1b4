import { HttpError, type Reply, type Request, type Service } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, objectBody, ok, text } from "./engineAgentKit.js";
import type { EventsApi } from "./engineState.js";

// The engine's model providers, their models and credentials: the platform's own provider, the
// popular built-ins and a few others, custom providers, OAuth accounts (probed or not), the API-key
// pool (only previews ever leave it), rotation records, the OAuth worker with its runtime
// dependency. Tests steer it through "/__standin/engine-providers":
//
//   {reset: true}                        the fresh state
//   {bun: "pending" | "ready", bunMs?}   the worker's runtime; pending turns ready bunMs later
//                                        (3,000 ms unless given), as it does after the first read
//                                        of the dependency list
//   {forgeVerificationUrl: text | null}  the next sign-ins hand out this address instead

export const BUN_DEPENDENCY = "bun";
const DEFAULT_BUN_MS = 3_000;
/** Providers whose sign-in ends with a code the user pastes back. */
const MANUAL_CODE_PROVIDERS = new Set(["anthropic"]);

function model(providerId: string, modelId: string, label: string, levels: string[], vision: boolean, limit: number) {
  // `contextWindow` stays for the composers' pickers, which read it under that name.
  return {
    providerId,
    modelId,
    label,
    capabilities: { reasoningLevels: levels, vision, contextLimit: limit },
    contextWindow: limit,
  };
}

const auth = (oauthSupported: boolean, apiKeySupported: boolean) => ({
  oauthSupported,
  apiKeySupported,
  apiKeyConfigured: false,
});

function initialProviders(): Json[] {
  return [
    { id: "rivivu", name: "Rivivu", kind: "rivivu", connected: true, authType: "oauth", auth: auth(true, false) },
    { id: "deepwell", name: "Deepwell", kind: "builtin", connected: true, authType: "apiKey", auth: auth(false, true) },
    {
      id: "northwind",
      name: "Northwind",
      kind: "builtin",
      connected: false,
      authType: "apiKey",
      auth: auth(false, true),
    },
    {
      id: "kimi-code",
      name: "Kimi Code",
      kind: "builtin",
      connected: false,
      authType: "oauth",
      auth: auth(true, true),
    },
    {
      id: "deepseek",
      name: "DeepSeek",
      kind: "builtin",
      connected: false,
      authType: "apiKey",
      auth: auth(false, true),
    },
    {
      id: "alibaba-coding-plan",
      name: "Alibaba Coding Plan",
      kind: "builtin",
      connected: false,
      authType: "apiKey",
      auth: auth(false, true),
    },
    {
      id: "alibaba-token-plan",
      name: "Alibaba Token Plan",
      kind: "builtin",
      connected: false,
      authType: "apiKey",
      auth: auth(false, true),
    },
    {
      id: "anthropic",
      name: "Anthropic",
      kind: "builtin",
      connected: false,
      authType: "oauth",
      auth: auth(true, true),
    },
    {
      id: "openai-codex",
      name: "OpenAI Codex",
      kind: "builtin",
      connected: false,
      authType: "oauth",
      auth: auth(true, false),
    },
  ];
}

function initialModels(): Json[] {
  return [
    model("rivivu", "rivivu-pro", "Rivivu Pro", ["off", "low", "medium", "high"], true, 200_000),
    model("rivivu", "rivivu-lite", "Rivivu Lite", [], false, 64_000),
    model(
      "deepwell",
      "deepwell-r1",
      "Deepwell R1",
      ["minimal", "low", "medium", "high", "xhigh", "max"],
      false,
      128_000,
    ),
    model("deepwell", "deepwell-vision", "Deepwell Vision", ["low", "high"], true, 128_000),
    model("northwind", "northwind-large", "Northwind Large", ["low", "medium", "high"], true, 256_000),
  ];
}

interface Account {
  id: string;
  nickname: string;
  identityKey: string;
  disabledCause: string | null;
  expiresAt: number;
}

interface StoredKey {
  id: string;
  label: string;
  /** Held only to make the preview; never sent back. */
  secret: string;
  addedAt: number;
}

interface OAuthRun {
  state: string;
  flowState: string;
  needsManualCode: boolean;
  verificationUrl: string;
  userCode: string;
}

const preview = (secret: string) => `${secret.slice(0, 3)}…${secret.slice(-4)}`;

function fresh() {
  return {
    providers: initialProviders(),
    models: initialModels(),
    accounts: new Map<string, Account[]>([
      [
        "kimi-code",
        [
          {
            id: "cred_1",
            nickname: "work",
            identityKey: "work@example.com",
            disabledCause: null,
            expiresAt: Date.now() + 86_400_000,
          },
          {
            id: "cred_2",
            nickname: "",
            identityKey: "old@example.com",
            disabledCause: "refresh token revoked",
            expiresAt: 0,
          },
        ],
      ],
    ]),
    keys: new Map<string, StoredKey[]>([
      ["deepwell", [{ id: "key_1", label: "默认", secret: "sk-standin-a1b2", addedAt: Date.now() - 86_400_000 }]],
    ]),
    currentKey: new Map<string, string | null>([["deepwell", "key_1"]]),
    rotations: new Map<string, Json[]>([
      [
        "deepwell",
        [
          { ts: Date.now() - 3_600_000, outcome: "rotated", from: "backup", to: "默认", tried: 1, total: 2 },
          { ts: Date.now() - 1_800_000, outcome: "exhausted", from: "默认", tried: 2, total: 2 },
        ],
      ],
    ]),
    oauth: new Map<string, OAuthRun>(),
    rotated: new Set<string>(),
    additional: [] as Json[],
    forgedUrl: null as string | null,
    bun: { id: BUN_DEPENDENCY, state: "downloading", percent: 0, sources: [] } as Json,
    bunMs: DEFAULT_BUN_MS,
    bunTimer: undefined as NodeJS.Timeout | undefined,
  };
}

export interface ProvidersHooks {
  /** The dependency list the engine reports, so the runtime shows there too. */
  depItems(): Json[];
  /** Runs `read` whenever something reads that list. */
  onDepsRead(read: () => void): void;
  /** Records the platform user in the engine's settings once signed in. */
  setSettingsUser(user: Json | null): void;
}

export function registerEngineProviders(route: AgentRoute, service: Service, events: EventsApi, hooks: ProvidersHooks) {
  let state = fresh();
  const showBun = () => {
    const items = hooks.depItems();
    if (!items.includes(state.bun)) items.push(state.bun);
  };
  showBun();
  const announce = (type: string, data: Json) => events.publish(["global"], { type, data, ts: Date.now() });

  const provider = (id: string) => state.providers.find((p) => p.id === id) ?? notFound("provider");
  const keysOf = (id: string) => state.keys.get(id) ?? [];
  const pool = (id: string) => {
    const current = state.currentKey.get(id) ?? null;
    return ok({
      current,
      keys: keysOf(id).map((k) => ({
        id: k.id,
        label: k.label,
        preview: preview(k.secret),
        isCurrent: k.id === current,
        addedAt: k.addedAt,
      })),
    });
  };
  const syncAuth = (id: string) => {
    const p = provider(id);
    const configured = keysOf(id).length > 0;
    const signedIn = (state.accounts.get(id) ?? []).some((a) => a.disabledCause === null);
    if (isObject(p.auth)) p.auth.apiKeyConfigured = configured;
    p.connected = configured || signedIn;
    announce("config.updated", { key: "providers" });
  };

  function makeBunReady() {
    if (state.bunTimer) clearInterval(state.bunTimer);
    state.bunTimer = undefined;
    state.bun.state = "ready";
    state.bun.percent = 100;
    announce("config.updated", { key: "deps" });
  }
  function startBun() {
    if (state.bunTimer || state.bun.state === "ready") return;
    const started = Date.now();
    state.bunTimer = setInterval(
      () => {
        const elapsed = Date.now() - started;
        if (elapsed >= state.bunMs) {
          clearInterval(state.bunTimer);
          state.bunTimer = undefined;
          makeBunReady();
        } else state.bun.percent = Math.floor((elapsed / state.bunMs) * 100);
      },
      Math.max(50, Math.floor(state.bunMs / 10)),
    );
    // A test that ends meanwhile must not be held open by it.
    state.bunTimer.unref();
  }
  // The runtime downloads once something looks at the dependencies (the home, the settings), not
  // at start: its readiness is announced on the global stream, which tests of that stream count.
  hooks.onDepsRead(startBun);

  // ---- lists -----------------------------------------------------------------------------
  route("GET", "/agent/models", () => ok({ models: state.models }));
  route("GET", "/agent/providers", () =>
    ok({ providers: state.providers.map(({ apiKey: _secret, ...rest }) => rest) }),
  );
  route("POST", "/agent/models/refresh", (req) =>
    ok({ ok: true, forced: isObject(req.body) && req.body.force === true, models: state.models }),
  );
  /** The platform's provider connects as the signed-in user, whose profile the settings then hold. */
  function signIn(user: Json) {
    provider("rivivu").connected = true;
    hooks.setSettingsUser(user);
    announce("config.updated", { key: "providers" });
  }
  route("POST", "/agent/providers/rivivu/connect", () => {
    signIn({ email: "user@example.com", avatar: "https://avatars.example.invalid/user.png" });
    return ok({ ok: true, connected: true });
  });
  route("POST", "/agent/providers/:id/disconnect", (_req, { id }) => {
    const p = provider(id);
    if (p.kind === "custom") {
      state.providers = state.providers.filter((x) => x.id !== id);
      state.models = state.models.filter((m) => m.providerId !== id);
    } else {
      p.connected = false;
      state.accounts.delete(id);
      state.keys.delete(id);
      state.currentKey.delete(id);
      if (isObject(p.auth)) p.auth.apiKeyConfigured = false;
      if (id === "rivivu") hooks.setSettingsUser(null);
    }
    announce("config.updated", { key: "providers" });
    return ok({ ok: true, id });
  });
  route("POST", "/agent/providers/custom", (req) => {
    const body = objectBody(req);
    const name = text(body, "name");
    text(body, "apiKey");
    const ids = Array.isArray(body.models)
      ? body.models.flatMap((m) => (isObject(m) && typeof m.id === "string" ? [m.id] : []))
      : [];
    const id = `custom-${name.toLowerCase().replace(/[^a-z0-9]+/g, "-")}-${hex(2)}`;
    // The key is kept but never listed: the providers route leaves `apiKey` out.
    state.providers.push({
      id,
      name,
      kind: "custom",
      connected: true,
      authType: "apiKey",
      apiKey: body.apiKey,
      baseUrl: body.baseUrl,
      api: body.api ?? "openai-completions",
      models: ids.map((m) => ({ id: m })),
    });
    for (const modelId of ids) state.models.push(model(id, modelId, modelId, [], false, 0));
    announce("config.updated", { key: "providers" });
    return ok({ ok: true, id });
  });
  route("POST", "/agent/providers/models-preview", (req) => {
    const body = objectBody(req);
    if (typeof body.baseUrl !== "string" || !/^https?:\/\//.test(body.baseUrl))
      throw new HttpError(400, "baseUrl must be an http(s) address", "invalid_body");
    if (body.baseUrl.includes("empty")) return ok({ models: [] });
    return ok({
      models: [
        { id: "preview-model-a", label: "Preview A" },
        { id: "preview-model-b", label: "Preview B" },
      ],
    });
  });
  route("POST", "/agent/providers/:id/models-refresh", (_req, { id }) => {
    const p = provider(id);
    const list = Array.isArray(p.models) ? p.models : [];
    if (list.some((m) => isObject(m) && m.id === "refreshed-model")) return ok({ added: 0 });
    list.push({ id: "refreshed-model" });
    p.models = list;
    state.models.push(model(id, "refreshed-model", "refreshed-model", [], false, 0));
    return ok({ added: 1 });
  });
  const additional = () =>
    ok({
      templates: state.models.map((m) => ({ modelId: m.modelId, label: m.label })),
      models: state.additional.map((m) => ({
        id: m.modelId,
        thinking: { efforts: m.reasoning ? ["low", "high"] : [] },
      })),
    });
  route("GET", "/agent/providers/:providerId/additional-models", additional);
  route(
    "POST",
    "/agent/providers/:providerId/additional-models",
    (req) => (state.additional.push(objectBody(req)), additional()),
  );
  route("PATCH", "/agent/providers/:providerId/additional-models", (req) => {
    const body = objectBody(req);
    const found = state.additional.find((m) => m.modelId === body.modelId) ?? notFound("model");
    found.templateModelId = text(body, "templateModelId");
    return additional();
  });
  route("DELETE", "/agent/providers/:providerId/additional-models", (req) => {
    const modelId = objectBody(req).modelId;
    state.additional = state.additional.filter((m) => m.modelId !== modelId);
    return additional();
  });

  // ---- accounts, keys, rotation ----------------------------------------------------------
  route("GET", "/agent/providers/:providerId/accounts", (req, { providerId }) => {
    const probe = req.query.get("probe") !== "0";
    const accounts = (state.accounts.get(providerId) ?? []).map((a) =>
      probe && a.disabledCause === null
        ? {
            ...a,
            ok: true,
            report: {
              limits: [
                {
                  label: "5h",
                  window: { label: "5 小时", resetsAt: Date.now() + 3_600_000 },
                  amount: { used: 80, limit: 100, usedFraction: 0.8 },
                  status: "warning",
                },
              ],
            },
          }
        : a,
    );
    return ok({ accounts });
  });
  const account = (providerId: string, id: string) =>
    (state.accounts.get(providerId) ?? []).find((a) => a.id === id) ?? notFound("account");
  route(
    "POST",
    "/agent/providers/:providerId/accounts/:credentialId/activate",
    (_req, { providerId, credentialId }) => {
      const list = state.accounts.get(providerId) ?? [];
      const chosen = account(providerId, credentialId);
      state.accounts.set(providerId, [chosen, ...list.filter((a) => a !== chosen)]);
      // Switching to an account takes serving back from the keys.
      state.currentKey.set(providerId, null);
      return ok({ ok: true });
    },
  );
  route(
    "POST",
    "/agent/providers/:providerId/accounts/:credentialId/disconnect",
    (_req, { providerId, credentialId }) => {
      account(providerId, credentialId);
      state.accounts.set(
        providerId,
        (state.accounts.get(providerId) ?? []).filter((a) => a.id !== credentialId),
      );
      syncAuth(providerId);
      return ok({ ok: true });
    },
  );
  route("POST", "/agent/providers/:providerId/accounts/:credentialId/enable", (_req, { providerId, credentialId }) => {
    account(providerId, credentialId).disabledCause = null;
    syncAuth(providerId);
    return ok({ ok: true });
  });
  route("GET", "/agent/providers/:providerId/apikey-pool", (_req, { providerId }) => pool(providerId));
  route("POST", "/agent/providers/:providerId/apikey-pool", (req, { providerId }) => {
    provider(providerId);
    const body = objectBody(req);
    const secret = text(body, "key").trim();
    if (/[\r\n]/.test(secret) || /^[$!]/.test(secret)) throw new HttpError(400, "invalid key", "apikey.invalid");
    const entry = {
      id: `key_${hex(3)}`,
      label: typeof body.label === "string" ? body.label : "",
      secret,
      addedAt: Date.now(),
    };
    state.keys.set(providerId, [...keysOf(providerId), entry]);
    if (!state.currentKey.get(providerId)) state.currentKey.set(providerId, entry.id);
    syncAuth(providerId);
    return pool(providerId);
  });
  const key = (providerId: string, id: string) => keysOf(providerId).find((k) => k.id === id) ?? notFound("key");
  route("POST", "/agent/providers/:providerId/apikey-pool/:keyId/activate", (_req, { providerId, keyId }) => {
    state.currentKey.set(providerId, key(providerId, keyId).id);
    return pool(providerId);
  });
  route("PATCH", "/agent/providers/:providerId/apikey-pool/:keyId", (req, { providerId, keyId }) => {
    key(providerId, keyId).label = text(objectBody(req), "label", false);
    return pool(providerId);
  });
  route("DELETE", "/agent/providers/:providerId/apikey-pool/:keyId", (_req, { providerId, keyId }) => {
    key(providerId, keyId);
    const rest = keysOf(providerId).filter((k) => k.id !== keyId);
    state.keys.set(providerId, rest);
    if (state.currentKey.get(providerId) === keyId) state.currentKey.set(providerId, rest[0]?.id ?? null);
    syncAuth(providerId);
    return pool(providerId);
  });
  route("GET", "/agent/providers/:providerId/credential-rotation/history", (_req, { providerId }) =>
    ok({ records: state.rotations.get(providerId) ?? [] }),
  );
  // Each provider has one spare credential: the first rotation moves to it, later ones find none.
  route("POST", "/agent/providers/:providerId/credential-rotation", (_req, { providerId }) => {
    const records = state.rotations.get(providerId) ?? [];
    const first = !state.rotated.has(providerId);
    state.rotated.add(providerId);
    const record = first
      ? { ts: Date.now(), outcome: "rotated", from: "main", to: "backup", tried: 1, total: 2 }
      : { ts: Date.now(), outcome: "exhausted", from: "backup", tried: 2, total: 2 };
    state.rotations.set(providerId, [...records, record]);
    return ok(first ? { rotated: true, serving: { label: "backup" } } : { rotated: false, reason: "exhausted" });
  });

  // ---- OAuth -----------------------------------------------------------------------------
  const status = (id: string): Json => {
    const run = state.oauth.get(id);
    if (!run) return { state: "idle" };
    const { flowState: _hidden, ...shown } = run;
    return shown;
  };
  function complete(id: string) {
    const run = state.oauth.get(id);
    if (!run || run.state !== "waiting") return false;
    run.state = "completed";
    const list = state.accounts.get(id) ?? [];
    const n = list.length + 1;
    state.accounts.set(id, [
      ...list,
      {
        id: `cred_${hex(3)}`,
        nickname: `account ${n}`,
        identityKey: `user${n}@example.com`,
        disabledCause: null,
        expiresAt: Date.now() + 86_400_000,
      },
    ]);
    syncAuth(id);
    announce("provider.oauth", { providerId: id, state: "completed" });
    return true;
  }
  route("POST", "/agent/providers/:id/oauth/start", (req, { id }): Reply => {
    provider(id);
    if (state.bun.state !== "ready") {
      startBun();
      return {
        status: 409,
        json: {
          ok: false,
          error: {
            code: "dep.pending",
            message: "the sign-in runtime is being prepared",
            tond: { depId: BUN_DEPENDENCY, depPercent: state.bun.percent },
          },
        },
      };
    }
    const flowState = hex(8);
    const manual = MANUAL_CODE_PROVIDERS.has(id);
    const run: OAuthRun = {
      state: "waiting",
      flowState,
      needsManualCode: manual,
      verificationUrl:
        state.forgedUrl ??
        `http://${req.headers.host ?? "127.0.0.1"}/agent/providers/oauth/verify?state=${flowState}&provider=${encodeURIComponent(id)}`,
      userCode: manual ? "" : `${hex(2)}-${hex(2)}`.toUpperCase(),
    };
    state.oauth.set(id, run);
    announce("provider.oauth", { providerId: id, state: "waiting" });
    return ok(status(id));
  });
  route("GET", "/agent/providers/:id/oauth/status", (_req, { id }) => ok(status(id)));
  route("POST", "/agent/providers/:id/oauth/code", (req, { id }) => {
    const code = text(objectBody(req), "code");
    const run = state.oauth.get(id);
    if (!run?.needsManualCode) throw new HttpError(409, "no sign-in waits for a code", "oauth.no_flow");
    if (code !== run.flowState.slice(0, 6)) {
      run.state = "failed";
      return ok({ ...status(id), error: "invalid code" });
    }
    complete(id);
    return ok(status(id));
  });
  route("POST", "/agent/providers/:id/oauth/cancel", (_req, { id }) => {
    const run = state.oauth.get(id);
    if (run && run.state === "waiting") run.state = "cancelled";
    return ok(status(id));
  });
  // The provider's page the user opens: it signs in at once, or shows the code to paste back.
  service.route("GET", "/agent/providers/oauth/verify", (req: Request): Reply => {
    const id = req.query.get("provider") ?? "";
    const run = state.oauth.get(id);
    if (!run || run.flowState !== req.query.get("state"))
      return {
        status: 404,
        text: "<!doctype html><title>Sign-in</title><p>No such sign-in.</p>",
        headers: { "content-type": "text/html; charset=utf-8" },
      };
    const body = run.needsManualCode
      ? `<p>Paste this code back into the app: <code id="code">${run.flowState.slice(0, 6)}</code></p>`
      : complete(id) || run.state === "completed"
        ? `<p id="done">Signed in. You can close this page.</p>`
        : `<p>This sign-in has ended.</p>`;
    return {
      status: 200,
      text: `<!doctype html><title>Sign-in</title>${body}`,
      headers: { "content-type": "text/html; charset=utf-8" },
    };
  });

  service.controlRoute("POST", "/__standin/engine-providers", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.reset === true) {
      if (state.bunTimer) clearInterval(state.bunTimer);
      const items = hooks.depItems();
      const at = items.indexOf(state.bun);
      state = fresh();
      if (at >= 0) items.splice(at, 1, state.bun);
      else showBun();
      startBun();
    }
    if (typeof patch.bunMs === "number") state.bunMs = patch.bunMs;
    if (patch.bun === "ready") makeBunReady();
    if (patch.bun === "pending") {
      Object.assign(state.bun, { state: "downloading", percent: 0 });
      startBun();
    }
    if (patch.forgeVerificationUrl !== undefined)
      state.forgedUrl = typeof patch.forgeVerificationUrl === "string" ? patch.forgeVerificationUrl : null;
    return { status: 200, json: { ok: true, bun: state.bun } };
  });

  return {
    get state() {
      return state;
    },
    signIn,
    close() {
      if (state.bunTimer) clearInterval(state.bunTimer);
    },
  };
}
