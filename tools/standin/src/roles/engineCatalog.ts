import { readdirSync, statSync } from "node:fs";
import { HttpError, type Request } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, objectBody, ok, text } from "./engineAgentKit.js";
import type { EngineWorkspaceSwitches } from "./engineWorkspaceFaults.js";

const HOME = "/home/user";

// A small fixed folder tree for the folder picker.
const TREE: Record<string, string[]> = {
  "/": ["home"],
  "/home": ["user"],
  [HOME]: ["Documents", "projects", "vask-workspace"],
  [`${HOME}/Documents`]: [],
  [`${HOME}/projects`]: ["demo", "notes"],
  [`${HOME}/projects/demo`]: ["docs", "src"],
  [`${HOME}/projects/demo/docs`]: [],
  [`${HOME}/projects/demo/src`]: [],
  [`${HOME}/projects/notes`]: [],
  [`${HOME}/vask-workspace`]: [],
};
const FILES = ["README.md", "package.json", "src/main.ts", "src/upload.ts", "docs/guide.md"];

/** The engine keeps workspace marks under one spelling of each folder. */
function metaKey(path: string): string {
  let key = path.replace(/\\/g, "/");
  while (key.length > 1 && key.endsWith("/")) key = key.slice(0, -1);
  return /^[a-zA-Z]:\//.test(key) ? key.toLowerCase() : key;
}

function isFolder(path: string): boolean {
  try {
    return path.startsWith("/") && statSync(path).isDirectory();
  } catch {
    return false;
  }
}

function subfolders(path: string): string[] {
  try {
    return readdirSync(path, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name)
      .sort();
  } catch {
    return [];
  }
}

function parentOf(path: string): string | null {
  if (path === "/") return null;
  const cut = path.lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

function model(
  providerId: string,
  modelId: string,
  label: string,
  reasoningLevels: string[],
  vision: boolean,
  contextWindow: number,
): Json {
  return { providerId, modelId, label, capabilities: { reasoningLevels, vision }, contextWindow };
}

/** Models, providers, workspace and files, extensions, and the smaller settings areas. */
export function registerEngineCatalog(route: AgentRoute, switches: EngineWorkspaceSwitches) {
  const state = {
    workspace: {
      current: `${HOME}/projects/demo` as string | null,
      recents: [`${HOME}/projects/demo`, `${HOME}/projects/notes`],
      meta: {} as Record<string, Json>,
    },
    // Three providers, one of them not connected: its models are offered but cannot be used.
    models: [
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
    ] as Json[],
    providers: [
      { id: "rivivu", name: "Rivivu", connected: true, kind: "builtin" },
      { id: "deepwell", name: "Deepwell", connected: true, kind: "popular" },
      { id: "northwind", name: "Northwind", connected: false, kind: "popular" },
    ] as Json[],
    additional: [] as Json[],
    keys: [{ id: "key_1", label: "默认", masked: "sk-…a1b2" }] as Json[],
    currentKey: "key_1" as string | null,
    extensions: [{ name: "git-helper", enabled: true, version: "1.2.0" }] as Json[],
    skills: [{ name: "summarize", enabled: true, description: "总结长文" }] as Json[],
    mcpServers: [] as unknown,
    themes: [{ id: "paper", name: "Paper" }] as Json[],
    commands: [{ name: "review", description: "Review the staged changes", managed: false }] as Json[],
    aux: {
      autocomplete: { debounceMs: 300, maxChars: 120, maxSentence: 1 },
      ttsDigest: { enabled: true, contextScope: "last" },
      homeInsights: { enabled: true, systemPrompt: "" },
      model: "default",
      asr: "default",
      tts: "default",
    } as Json,
    subagentModels: { explorer: null, coder: null } as Json,
    memory: { enabled: true, provider: "local" } as Json,
    banks: [
      { id: "personal", mission: "我的笔记", owner: "10001" },
      { id: "u10001:team-docs", mission: "团队文档", owner: "10001", kind: "shared" },
    ] as Json[],
    // Shared with this user by someone else; a workspace can be bound to it too.
    sharedWithMe: [{ id: "u20002:recipes", mission: "", owner: "20002", ownerName: "Lin", kind: "shared" }] as Json[],
    recallSet: ["personal"] as unknown,
    binding: null as unknown,
    oauth: new Map<string, Json>(),
  };

  route("GET", "/agent/health", () => ok({ ok: true, kernel: "rud", version: "0.0.0-standin" }));

  // models and providers
  route("GET", "/agent/models", () => ok({ models: state.models }));
  route("GET", "/agent/providers", () => ok({ providers: state.providers }));
  route("POST", "/agent/models/refresh", (req) =>
    ok({ ok: true, forced: isObject(req.body) && req.body.force === true, models: state.models }),
  );
  const additional = () =>
    ok({ templates: state.models.map((m) => ({ modelId: m.modelId })), models: state.additional });
  route("GET", "/agent/providers/:providerId/additional-models", additional);
  route(
    "POST",
    "/agent/providers/:providerId/additional-models",
    (req) => (state.additional.push(objectBody(req)), additional()),
  );
  route("PATCH", "/agent/providers/:providerId/additional-models", (req) => {
    const body = objectBody(req);
    const model = state.additional.find((m) => m.modelId === body.modelId) ?? notFound("model");
    model.templateModelId = text(body, "templateModelId");
    return additional();
  });
  route("DELETE", "/agent/providers/:providerId/additional-models", (req) => {
    const modelId = objectBody(req).modelId;
    state.additional = state.additional.filter((m) => m.modelId !== modelId);
    return additional();
  });
  route("GET", "/agent/providers/:providerId/accounts", (req, { providerId }) =>
    ok({
      accounts: [
        { credentialId: "cred_1", providerId, label: "main", active: true, probed: req.query.get("probe") !== "0" },
      ],
    }),
  );
  for (const action of ["disconnect", "activate", "enable"])
    route("POST", `/agent/providers/:providerId/accounts/:credentialId/${action}`, (_req, { credentialId }) =>
      ok({ ok: true, credentialId, action }),
    );
  const pool = () => ok({ current: state.currentKey, keys: state.keys });
  const key = (id: string) => state.keys.find((k) => k.id === id) ?? notFound("key");
  route("GET", "/agent/providers/:providerId/apikey-pool", pool);
  route("POST", "/agent/providers/:providerId/apikey-pool", (req) => {
    const body = objectBody(req);
    state.keys.push({
      id: `key_${hex(3)}`,
      label: typeof body.label === "string" ? body.label : "",
      masked: "sk-…" + hex(2),
    });
    return pool();
  });
  route(
    "POST",
    "/agent/providers/:providerId/apikey-pool/:keyId/activate",
    (_req, { keyId }) => ((state.currentKey = String(key(keyId).id)), pool()),
  );
  route("DELETE", "/agent/providers/:providerId/apikey-pool/:keyId", (_req, { keyId }) => {
    key(keyId);
    state.keys = state.keys.filter((k) => k.id !== keyId);
    if (state.currentKey === keyId) state.currentKey = null;
    return pool();
  });
  route(
    "PATCH",
    "/agent/providers/:providerId/apikey-pool/:keyId",
    (req, { keyId }) => ((key(keyId).label = text(objectBody(req), "label")), pool()),
  );
  // Each provider has one spare credential: the first rotation moves to it, later ones find none.
  const rotatedProviders = new Set<string>();
  route("POST", "/agent/providers/:providerId/credential-rotation", (_req, { providerId }) => {
    if (rotatedProviders.has(providerId)) return ok({ rotated: false, reason: "exhausted" });
    rotatedProviders.add(providerId);
    return ok({ rotated: true, serving: { label: "backup" } });
  });
  route("GET", "/agent/providers/:providerId/credential-rotation/history", () =>
    ok({ records: [{ ts: Date.now() - 3_600_000, from: "backup", to: "main" }] }),
  );
  route("POST", "/agent/providers/rivivu/connect", () => ok({ ok: true, connected: true }));
  route("POST", "/agent/providers/:id/disconnect", (_req, { id }) => ok({ ok: true, id }));
  const oauth = (id: string) => state.oauth.get(id) ?? { providerId: id, status: "idle" };
  route("POST", "/agent/providers/:id/oauth/start", (_req, { id }) => {
    const record = {
      providerId: id,
      status: "pending",
      authorizeUrl: `https://auth.example.invalid/authorize?state=${hex(8)}`,
      needsCode: true,
    };
    state.oauth.set(id, record);
    return ok(record);
  });
  route("GET", "/agent/providers/:id/oauth/status", (_req, { id }) => ok(oauth(id)));
  route("POST", "/agent/providers/:id/oauth/code", (req, { id }) => {
    text(objectBody(req), "code");
    const record = { providerId: id, status: "connected" };
    state.oauth.set(id, record);
    return ok(record);
  });
  route("POST", "/agent/providers/:id/oauth/cancel", (_req, { id }) => (state.oauth.delete(id), ok()));
  route("POST", "/agent/providers/custom", (req) => {
    const body = objectBody(req);
    const provider = { ...body, id: typeof body.id === "string" ? body.id : `custom_${hex(3)}`, kind: "custom" };
    state.providers.push(provider);
    return ok({ provider });
  });
  route(
    "POST",
    "/agent/providers/models-preview",
    (req) => (objectBody(req), ok({ models: [{ id: "preview-model-a" }, { id: "preview-model-b" }] })),
  );
  route("POST", "/agent/providers/:id/models-refresh", () => ok({ added: 0 }));

  // workspace and files
  // The demo project is a git checkout, so the home has a repository and branch to show.
  const vcsOf = (current: string | null) =>
    current?.startsWith(`${HOME}/projects/demo`)
      ? [{ type: "git", repoName: "demo", repoRoot: `${HOME}/projects/demo`, branch: "main" }]
      : [];
  const workspace = () =>
    ok({
      current: state.workspace.current,
      recents: state.workspace.recents,
      meta: state.workspace.meta,
      vcs: vcsOf(state.workspace.current),
    });
  route("GET", "/agent/workspace", workspace);
  route("POST", "/agent/workspace", (req) => {
    const path = text(objectBody(req), "path");
    // The native picker hands over real folders, so any existing one on disk is taken as well.
    if (!(path in TREE) && !isFolder(path)) throw new HttpError(400, "no such folder", "workspace.invalid");
    state.workspace.current = path;
    state.workspace.recents = [path, ...state.workspace.recents.filter((p) => p !== path)].slice(0, 10);
    return workspace();
  });
  route("GET", "/agent/workspace/access", (req) => {
    const path = req.query.get("path") ?? state.workspace.current ?? "";
    if (switches.accessDenied)
      return ok({
        ok: false,
        code: "workspace.permission_denied",
        message: `Operation not permitted: ${path}`,
        relocatePath: `${HOME}/vask-workspace`,
      });
    return ok({ ok: true });
  });
  route("GET", "/agent/workspace/vcs", (req) => ok({ vcs: vcsOf(req.query.get("path") ?? state.workspace.current) }));
  route("DELETE", "/agent/workspace/recents", (req) => {
    const key = metaKey(req.query.get("path") ?? "");
    state.workspace.recents = state.workspace.recents.filter((p) => metaKey(p) !== key);
    return workspace();
  });
  route("PATCH", "/agent/workspace/meta", (req) => {
    const { path, ...fields } = objectBody(req);
    if (typeof path !== "string") throw new HttpError(400, "path must be a text", "invalid_body");
    const key = metaKey(path);
    const entry: Json = { ...state.workspace.meta[key], ...fields };
    for (const field of Object.keys(entry)) if (entry[field] === null) delete entry[field];
    if (Object.keys(entry).length > 0) state.workspace.meta[key] = entry;
    else delete state.workspace.meta[key];
    return workspace();
  });
  route("GET", "/agent/fs/list", (req) => {
    const path = req.query.get("path") || HOME;
    const children = TREE[path] ?? (isFolder(path) ? subfolders(path) : notFound("folder"));
    const join = (name: string) => (path === "/" ? `/${name}` : `${path}/${name}`);
    return ok({ path, parent: parentOf(path), dirs: children.map((name) => ({ name, path: join(name) })) });
  });
  route("GET", "/agent/files/search", (req) => {
    const query = (req.query.get("query") ?? "").toLowerCase();
    return ok({ files: FILES.filter((f) => f.toLowerCase().includes(query)).map((path) => ({ path })) });
  });

  // themes, usage, diagnostics, extensions, skills, MCP, dependencies, commands
  route("GET", "/agent/themes", () => ok({ themes: state.themes }));
  route("POST", "/agent/themes/import", (req) => {
    const content = text(objectBody(req), "content");
    let name = "Imported";
    try {
      const parsed = JSON.parse(content) as Json;
      if (typeof parsed.name === "string") name = parsed.name;
    } catch {
      throw new HttpError(400, "theme is not JSON", "theme.invalid");
    }
    const theme = { id: `theme_${hex(3)}`, name };
    state.themes.push(theme);
    return ok({ theme });
  });
  route("GET", "/agent/usage/stats", (req) =>
    ok({
      range: req.query.get("range") ?? "7d",
      totals: { inputTokens: 123_456, outputTokens: 45_678, costUsd: 1.23 },
      days: [],
    }),
  );
  route("POST", "/agent/usage/sync-now", () => ok({ ok: true, syncedAt: Date.now() }));
  route("GET", "/agent/diag/direct-connect", () =>
    ok({
      ok: true,
      checks: [
        { id: "dns", ok: true },
        { id: "proxy", ok: true },
      ],
    }),
  );
  route("POST", "/agent/diag/direct-connect/fix", () => ok({ ok: true, fixed: [] }));
  const toggle = (list: () => Json[], label: string) => (req: Request, params: Record<string, string>) => {
    const enabled = objectBody(req).enabled;
    if (typeof enabled !== "boolean") throw new HttpError(400, "enabled must be a boolean", "invalid_body");
    const item = list().find((x) => x.name === params.name) ?? notFound(label);
    item.enabled = enabled;
    return ok({ ok: true, requiresRestart: true });
  };
  route("GET", "/agent/extensions", () => ok({ extensions: state.extensions }));
  route(
    "PUT",
    "/agent/extensions/:name",
    toggle(() => state.extensions, "extension"),
  );
  route("POST", "/agent/extensions/install", (req) => {
    const packageRef = text(objectBody(req), "spec");
    state.extensions.push({ name: packageRef.split("@")[0], enabled: true, version: "0.1.0" });
    return ok({ ok: true, requiresRestart: true });
  });
  route("GET", "/agent/mcp", () => ok({ servers: state.mcpServers }));
  route(
    "PUT",
    "/agent/mcp",
    (req) => (
      (state.mcpServers = objectBody(req).servers ?? []),
      ok({ servers: state.mcpServers, requiresRestart: true })
    ),
  );
  route("GET", "/agent/skills", () => ok({ skills: state.skills }));
  route(
    "PUT",
    "/agent/skills/:name",
    toggle(() => state.skills, "skill"),
  );
  route("POST", "/agent/skills/reload", () => ok({ ok: true, skills: state.skills }));
  route("GET", "/agent/commands", () => ok({ commands: state.commands }));
  route("PUT", "/agent/commands/:name", (req, { name }) => {
    const command = { ...objectBody(req), name, managed: false };
    state.commands = [...state.commands.filter((c) => c.name !== name), command];
    return ok(command);
  });

  // auxiliary model and voice
  route("GET", "/agent/aux/config", () => ok(state.aux));
  route("PUT", "/agent/aux/config", (req) => ((state.aux = objectBody(req)), ok(state.aux)));
  route("GET", "/agent/aux/models", () =>
    ok({
      auxModels: [{ id: "rivivu-lite", label: "Rivivu Lite" }],
      asrModels: [{ id: "asr-1", label: "ASR" }],
      ttsModels: [{ id: "tts-1", label: "TTS" }],
      voices: [{ id: "xiaoyu", label: "小雨" }],
    }),
  );
  route("GET", "/agent/subagent-models", () => ok({ models: state.subagentModels }));
  route("PUT", "/agent/subagent-models", (req) => {
    const role = text(objectBody(req), "role");
    state.subagentModels = { ...state.subagentModels, [role]: objectBody(req).ref ?? null };
    return ok({ models: state.subagentModels });
  });

  // memory
  const bank = (id: string) => state.banks.find((b) => b.id === id) ?? notFound("bank");
  route("GET", "/agent/memory", () => ok(state.memory));
  route(
    "PUT",
    "/agent/memory",
    (req) => ((state.memory = objectBody(req)), ok({ ...state.memory, requiresRestart: false })),
  );
  route("POST", "/agent/memory/clear", () => ok(state.memory));
  route("POST", "/agent/memory/migrate", () => ok({ migrated: 0, skipped: 0, failed: 0 }));
  route("GET", "/agent/memory/banks", () => ok({ banks: state.banks, shared: state.sharedWithMe }));
  route("POST", "/agent/memory/banks", (req) => {
    const body = objectBody(req);
    const id = text(body, "id");
    if (state.banks.some((b) => b.id === id)) throw new HttpError(409, "bank exists", "bank.exists");
    state.banks.push({ id, mission: typeof body.mission === "string" ? body.mission : "", owner: "10001" });
    return ok({ ok: true, id });
  });
  route("DELETE", "/agent/memory/banks/:bank", (_req, params) => {
    bank(params.bank);
    state.banks = state.banks.filter((b) => b.id !== params.bank);
    return ok();
  });
  route(
    "POST",
    "/agent/memory/banks/:bank/grants",
    (req, params) => (bank(params.bank), text(objectBody(req), "user_id"), ok()),
  );
  route("DELETE", "/agent/memory/banks/:bank/grants/:userId", (_req, params) => (bank(params.bank), ok()));
  route("GET", "/agent/memory/banks/:bank/members", (_req, params) =>
    ok({ owner: bank(params.bank).owner, members: [] }),
  );
  route("GET", "/agent/memory/banks/:bank/export", (_req, params) =>
    ok({ version: 1, bank: bank(params.bank), items: [] }),
  );
  route("POST", "/agent/memory/banks/:bank/import", (req, params) => {
    bank(params.bank);
    const items = objectBody(req).items;
    return ok({ imported: Array.isArray(items) ? items.length : 0, skipped: 0 });
  });
  route("GET", "/agent/memory/grants/pending", () => ok({ pending: [] }));
  for (const action of ["accept", "decline"]) route("POST", `/agent/memory/banks/:bank/grants/${action}`, () => ok());
  route("GET", "/agent/memory/recall-set", () => ok({ banks: state.recallSet }));
  route(
    "PUT",
    "/agent/memory/recall-set",
    (req) => ((state.recallSet = objectBody(req).banks ?? []), ok({ banks: state.recallSet })),
  );
  route("POST", "/agent/memory/search-user", (req) => {
    const phone = text(objectBody(req), "phone");
    return ok({ items: phone.endsWith("0001") ? [{ user_id: "10001", nickname: "小明" }] : [] });
  });
  route("GET", "/agent/memory/binding", () => ok({ bank: state.binding }));
  route(
    "PUT",
    "/agent/memory/binding",
    (req) => ((state.binding = objectBody(req).bank ?? null), ok({ bank: state.binding })),
  );

  return state;
}
