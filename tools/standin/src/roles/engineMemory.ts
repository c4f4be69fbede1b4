import { HttpError, type Service } from "../service.js";
import { type AgentRoute, type Json, isObject, notFound, objectBody, ok, text } from "./engineAgentKit.js";
import type { EventsApi } from "./engineState.js";

// The engine's memory: its whole configuration (a PUT deep-merges a part into it and answers the
// whole, with `requiresRestart` when a change needs a new session), the cloud banks with members
// and grants, export and import, and the recall set. Tests steer it through
// "/__standin/engine-memory": {reset: true}, {putDelayMs: n} (every PUT answers that much later),
// {cloud: {...}} (merged into the cloud state).

/** Keys whose change only takes effect in a new session. */
const RESTART_GROUPS = new Set(["backend", "knobs", "mnemopi", "hindsight", "memoryLlmModel"]);

function initialConfig(): Json {
  return {
    backend: "local",
    memoryLlm: {
      model: "deepseek-v4-pro",
      available: [
        { id: "deepseek-v4-pro", label: "DeepSeek V4 Pro" },
        { id: "rivivu-lite", label: "Rivivu Lite" },
      ],
    },
    autolearn: { enabled: false, autoContinue: false },
    knobs: {
      maxRolloutAgeDays: null,
      minRolloutIdleHours: null,
      maxRolloutsPerStartup: null,
      summaryInjectionTokenLimit: null,
    },
    status: { built: true, lastBuildAt: Date.now() - 7_200_000, summaryChars: 1_842 },
    mnemopi: {
      scoping: "per-project",
      embeddingVariant: "en",
      autoRecall: true,
      autoRetain: true,
      llmMode: "smol",
      polyphonicRecall: false,
      enhancedRecall: false,
      proactiveLinking: false,
      noEmbeddings: false,
      dbPath: null,
      bank: null,
      embeddingModel: null,
      embeddingApiUrl: null,
      embeddingApiKey: null,
      llmBaseUrl: null,
      llmApiKey: null,
      llmModel: null,
    },
    hindsight: {
      apiUrl: null,
      apiToken: null,
      bankId: null,
      scoping: "per-project-tagged",
      autoRecall: true,
      autoRetain: true,
      retainMode: "full-session",
      mentalModelsEnabled: true,
      mentalModelAutoSeed: true,
    },
    cloud: { reachable: true, managed: false, tokenExpired: false },
    workspaceName: "demo",
  };
}

function deepMerge(base: Json, part: Json): Json {
  const out: Json = { ...base };
  for (const [key, value] of Object.entries(part))
    out[key] = isObject(value) && isObject(base[key]) ? deepMerge(base[key] as Json, value) : value;
  return out;
}

function fresh() {
  return {
    config: initialConfig(),
    putDelayMs: 0,
    banks: [
      { id: "rud", kind: "personal", mission: "我的笔记", owner: "10001" },
      { id: "u10001:team-docs", kind: "shared", mission: "团队文档", owner: "10001" },
    ] as Json[],
    shared: [
      { id: "u20002:recipes", kind: "shared", owner: "20002", ownerName: "Lin", role: "read", mission: "" },
    ] as Json[],
    members: new Map<string, Json[]>([["u10001:team-docs", [{ user_id: "20002", role: "write", status: "active" }]]]),
    recallSet: ["rud"] as string[],
    items: new Map<string, Json[]>([["rud", [{ id: "m1", text: "喜欢简洁的回答" }]]]),
  };
}

export function registerEngineMemory(route: AgentRoute, service: Service, events: EventsApi) {
  let state = fresh();
  const bank = (id: string) => state.banks.find((b) => b.id === id) ?? notFound("bank");

  route("GET", "/agent/memory", () => ok(state.config));
  route("PUT", "/agent/memory", async (req) => {
    const part = objectBody(req);
    const { memoryLlmModel, cloud, ...rest } = part;
    if (state.putDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, state.putDelayMs));
    let next = deepMerge(state.config, rest);
    if (typeof memoryLlmModel === "string") next = deepMerge(next, { memoryLlm: { model: memoryLlmModel } });
    if (cloud === true)
      next = deepMerge(next, {
        backend: "hindsight",
        cloud: { managed: true },
        hindsight: { apiUrl: null, apiToken: null },
      });
    // A self-hosted address takes the memory away from the cloud.
    if (isObject(rest.hindsight) && "apiUrl" in rest.hindsight) next = deepMerge(next, { cloud: { managed: false } });
    state.config = next;
    events.publish(["global"], { type: "config.updated", data: { key: "memory" }, ts: Date.now() });
    return ok({ ...state.config, requiresRestart: Object.keys(part).some((k) => RESTART_GROUPS.has(k)) });
  });
  route("POST", "/agent/memory/clear", () => {
    state.config = deepMerge(state.config, { status: { built: false, lastBuildAt: null, summaryChars: 0 } });
    return ok(state.config);
  });
  route("POST", "/agent/memory/migrate", () => ok({ migrated: 3, skipped: 1, failed: 0 }));
  route("GET", "/agent/memory/banks", () => ok({ banks: state.banks, shared: state.shared }));
  route("POST", "/agent/memory/banks", (req) => {
    const id = text(objectBody(req), "id").trim();
    const full = `u10001:${id}`;
    if (state.banks.some((b) => b.id === full)) throw new HttpError(409, "bank exists", "bank.exists");
    state.banks.push({ id: full, kind: "shared", mission: "", owner: "10001" });
    return ok({ ok: true, id: full });
  });
  route("DELETE", "/agent/memory/banks/:bank", (_req, params) => {
    bank(params.bank);
    state.banks = state.banks.filter((b) => b.id !== params.bank);
    state.recallSet = state.recallSet.filter((id) => id !== params.bank);
    return ok();
  });
  route("GET", "/agent/memory/banks/:bank/members", (_req, params) => {
    const found = state.banks.find((b) => b.id === params.bank) ?? state.shared.find((b) => b.id === params.bank);
    if (!found) notFound("bank");
    return ok({ owner: found.owner, members: state.members.get(params.bank) ?? [] });
  });
  route("POST", "/agent/memory/banks/:bank/grants", (req, params) => {
    bank(params.bank);
    const body = objectBody(req);
    const userId = text(body, "user_id");
    const role = body.role === "write" ? "write" : "read";
    const members = (state.members.get(params.bank) ?? []).filter((m) => m.user_id !== userId);
    state.members.set(params.bank, [...members, { user_id: userId, role, status: "pending" }]);
    return ok();
  });
  route("DELETE", "/agent/memory/banks/:bank/grants/:userId", (_req, params) => {
    bank(params.bank);
    state.members.set(
      params.bank,
      (state.members.get(params.bank) ?? []).filter((m) => m.user_id !== params.userId),
    );
    return ok();
  });
  route("GET", "/agent/memory/banks/:bank/export", (_req, params) =>
    ok({ version: 1, bank: params.bank, items: state.items.get(params.bank) ?? [] }),
  );
  route("POST", "/agent/memory/banks/:bank/import", (req, params) => {
    const body = objectBody(req);
    if (!Array.isArray(body.items)) throw new HttpError(400, "items must be a list", "memory.import_invalid");
    const have = state.items.get(params.bank) ?? [];
    const known = new Set(have.map((i) => i.id));
    const fresh = body.items.filter((i): i is Json => isObject(i) && !known.has(i.id));
    state.items.set(params.bank, [...have, ...fresh]);
    return ok({ imported: fresh.length, skipped: body.items.length - fresh.length });
  });
  route("GET", "/agent/memory/recall-set", () => ok({ banks: state.recallSet }));
  route("PUT", "/agent/memory/recall-set", (req) => {
    const banks = objectBody(req).banks;
    state.recallSet = Array.isArray(banks) ? banks.filter((b): b is string => typeof b === "string") : [];
    return ok({ banks: state.recallSet });
  });
  route("POST", "/agent/memory/search-user", (req) => {
    const phone = text(objectBody(req), "phone").replace(/[\s-]/g, "");
    return ok({ items: phone.endsWith("0001") ? [{ user_id: "30003", nickname: "小明" }] : [] });
  });

  service.controlRoute("POST", "/__standin/engine-memory", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.reset === true) state = fresh();
    if (typeof patch.putDelayMs === "number") state.putDelayMs = patch.putDelayMs;
    if (isObject(patch.cloud)) state.config = deepMerge(state.config, { cloud: patch.cloud });
    return { status: 200, json: { ok: true } };
  });
  return {
    get state() {
      return state;
    },
  };
}
