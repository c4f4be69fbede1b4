import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AGENT_ROUTES, agentRoute } from "./routes";
import { json, stubFetch } from "../../test-support/stubFetch";
import { DOT_OR_EMPTY_IDS, LOOK_ALIKE_IDS, ORDINARY_IDS } from "../../test-support/pathIds";

vi.mock("../../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const { agentApi, pcRuntimeClient, setCurrentWorkspace } = await import("./index");
const { AUX_OWNER_ID } = await import("./ids");

const BASE = "http://127.0.0.1:5231";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const HEX64 = "ab".repeat(32);

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: BASE };
  setCurrentWorkspace(null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VASK_DESKTOP__;
});

type Api = typeof agentApi;
// [operation id, call, method, path + query, JSON body (undefined: none), extra headers]
type Row = [string, (api: Api) => Promise<unknown>, string, string, unknown?, Record<string, string>?];

const ROWS: Row[] = [
  ["agentApi.listModels", (a) => a.listModels(), "GET", "/agent/models"],
  ["agentApi.listProviders", (a) => a.listProviders(), "GET", "/agent/providers"],
  ["agentApi.refreshModels", (a) => a.refreshModels(), "POST", "/agent/models/refresh", { force: false }],
  ["agentApi.refreshModels", (a) => a.refreshModels(true), "POST", "/agent/models/refresh", { force: true }],
  [
    "agentApi.listAdditionalModels",
    (a) => a.listAdditionalModels("a b/c"),
    "GET",
    "/agent/providers/a%20b%2Fc/additional-models",
  ],
  [
    "agentApi.addAdditionalModel",
    (a) => a.addAdditionalModel("p", { modelId: "m" }),
    "POST",
    "/agent/providers/p/additional-models",
    { modelId: "m" },
  ],
  [
    "agentApi.applyAdditionalModelReference",
    (a) => a.applyAdditionalModelReference("p", "m", "t"),
    "PATCH",
    "/agent/providers/p/additional-models",
    { modelId: "m", templateModelId: "t" },
  ],
  [
    "agentApi.removeAdditionalModel",
    (a) => a.removeAdditionalModel("p", "m"),
    "DELETE",
    "/agent/providers/p/additional-models",
    { modelId: "m" },
  ],
  ["agentApi.getProviderAccounts", (a) => a.getProviderAccounts("p"), "GET", "/agent/providers/p/accounts"],
  [
    "agentApi.getProviderAccounts",
    (a) => a.getProviderAccounts("p", { probe: false }),
    "GET",
    "/agent/providers/p/accounts?probe=0",
  ],
  [
    "agentApi.disconnectProviderAccount",
    (a) => a.disconnectProviderAccount("p q", "cr%3Ad"),
    "POST",
    "/agent/providers/p%20q/accounts/cr%3Ad/disconnect",
  ],
  [
    "agentApi.setActiveProviderAccount",
    (a) => a.setActiveProviderAccount("p", "c:1"),
    "POST",
    "/agent/providers/p/accounts/c:1/activate",
  ],
  [
    "agentApi.enableProviderAccount",
    (a) => a.enableProviderAccount("p", "c"),
    "POST",
    "/agent/providers/p/accounts/c/enable",
  ],
  ["agentApi.getApiKeyPool", (a) => a.getApiKeyPool("p"), "GET", "/agent/providers/p/apikey-pool"],
  ["agentApi.addApiKey", (a) => a.addApiKey("p", { key: "k" }), "POST", "/agent/providers/p/apikey-pool", { key: "k" }],
  [
    "agentApi.activateApiKey",
    (a) => a.activateApiKey("p", "k/1"),
    "POST",
    "/agent/providers/p/apikey-pool/k%2F1/activate",
  ],
  ["agentApi.removeApiKey", (a) => a.removeApiKey("p", "k"), "DELETE", "/agent/providers/p/apikey-pool/k"],
  [
    "agentApi.renameApiKey",
    (a) => a.renameApiKey("p", "k", "新"),
    "PATCH",
    "/agent/providers/p/apikey-pool/k",
    { label: "新" },
  ],
  ["agentApi.rotateCredential", (a) => a.rotateCredential("p"), "POST", "/agent/providers/p/credential-rotation", {}],
  [
    "agentApi.getCredentialRotationHistory",
    (a) => a.getCredentialRotationHistory("p"),
    "GET",
    "/agent/providers/p/credential-rotation/history",
  ],
  ["agentApi.connectRivivu", (a) => a.connectRivivu(), "POST", "/agent/providers/rivivu/connect", {}],
  ["agentApi.disconnectProvider", (a) => a.disconnectProvider("p"), "POST", "/agent/providers/p/disconnect", {}],
  ["agentApi.startProviderOauth", (a) => a.startProviderOauth("p"), "POST", "/agent/providers/p/oauth/start", {}],
  ["agentApi.getProviderOauthStatus", (a) => a.getProviderOauthStatus("p"), "GET", "/agent/providers/p/oauth/status"],
  [
    "agentApi.submitProviderOauthCode",
    (a) => a.submitProviderOauthCode("p", "c"),
    "POST",
    "/agent/providers/p/oauth/code",
    { code: "c" },
  ],
  ["agentApi.cancelProviderOauth", (a) => a.cancelProviderOauth("p"), "POST", "/agent/providers/p/oauth/cancel", {}],
  [
    "agentApi.addCustomProvider",
    (a) => a.addCustomProvider({ name: "x" }),
    "POST",
    "/agent/providers/custom",
    { name: "x" },
  ],
  [
    "agentApi.previewProviderModels",
    (a) => a.previewProviderModels({ baseUrl: "u" }),
    "POST",
    "/agent/providers/models-preview",
    { baseUrl: "u" },
  ],
  [
    "agentApi.refreshProviderModels",
    (a) => a.refreshProviderModels("p"),
    "POST",
    "/agent/providers/p/models-refresh",
    {},
  ],
  ["agentApi.getWorkspace", (a) => a.getWorkspace(), "GET", "/agent/workspace"],
  ["agentApi.setWorkspace", (a) => a.setWorkspace("/w"), "POST", "/agent/workspace", { path: "/w" }],
  ["agentApi.probeWorkspaceAccess", (a) => a.probeWorkspaceAccess(), "GET", "/agent/workspace/access"],
  [
    "agentApi.probeWorkspaceAccess",
    (a) => a.probeWorkspaceAccess("/a b&c"),
    "GET",
    "/agent/workspace/access?path=%2Fa+b%26c",
  ],
  ["agentApi.getWorkspaceVcs", (a) => a.getWorkspaceVcs(""), "GET", "/agent/workspace/vcs"],
  ["agentApi.getWorkspaceVcs", (a) => a.getWorkspaceVcs("/w"), "GET", "/agent/workspace/vcs?path=%2Fw"],
  [
    "agentApi.deleteWorkspaceRecent",
    (a) => a.deleteWorkspaceRecent("/w"),
    "DELETE",
    "/agent/workspace/recents?path=%2Fw",
  ],
  [
    "agentApi.patchWorkspaceMeta",
    (a) => a.patchWorkspaceMeta("/w", { pinned: true }),
    "PATCH",
    "/agent/workspace/meta",
    { path: "/w", pinned: true },
  ],
  ["agentApi.listDirs", (a) => a.listDirs("/h"), "GET", "/agent/fs/list?path=%2Fh"],
  ["agentApi.searchFiles", (a) => a.searchFiles("ma in"), "GET", "/agent/files/search?query=ma+in"],
  ["agentApi.getSettings", (a) => a.getSettings(), "GET", "/agent/settings"],
  ["agentApi.putSettings", (a) => a.putSettings({ a: 1 }), "PUT", "/agent/settings", { a: 1 }],
  [
    "agentApi.putToolGroupStyle",
    (a) => a.putToolGroupStyle("cards"),
    "PUT",
    "/agent/settings/display-style",
    { style: "cards" },
  ],
  ["agentApi.listThemes", (a) => a.listThemes(), "GET", "/agent/themes"],
  ["agentApi.importTheme", (a) => a.importTheme("{}"), "POST", "/agent/themes/import", { content: "{}" }],
  ["agentApi.getUsageStats", (a) => a.getUsageStats("30d"), "GET", "/agent/usage/stats?range=30d"],
  ["agentApi.syncUsageNow", (a) => a.syncUsageNow(), "POST", "/agent/usage/sync-now"],
  ["agentApi.getDirectConnectDiag", (a) => a.getDirectConnectDiag(), "GET", "/agent/diag/direct-connect"],
  ["agentApi.fixDirectConnect", (a) => a.fixDirectConnect(), "POST", "/agent/diag/direct-connect/fix", {}],
  ["agentApi.listExtensions", (a) => a.listExtensions(), "GET", "/agent/extensions"],
  [
    "agentApi.setExtensionEnabled",
    (a) => a.setExtensionEnabled("@s/x", false),
    "PUT",
    "/agent/extensions/%40s%2Fx",
    { enabled: false },
  ],
  ["agentApi.installExtension", (a) => a.installExtension("x@1"), "POST", "/agent/extensions/install", { spec: "x@1" }],
  ["agentApi.getMcp", (a) => a.getMcp(), "GET", "/agent/mcp"],
  ["agentApi.putMcp", (a) => a.putMcp([]), "PUT", "/agent/mcp", { servers: [] }],
  ["agentApi.listSkills", (a) => a.listSkills(), "GET", "/agent/skills"],
  ["agentApi.setSkillEnabled", (a) => a.setSkillEnabled("s", true), "PUT", "/agent/skills/s", { enabled: true }],
  ["agentApi.reloadSkills", (a) => a.reloadSkills(), "POST", "/agent/skills/reload", {}],
  ["agentApi.deps", (a) => a.deps(), "GET", "/agent/deps"],
  ["agentApi.retryDep", (a) => a.retryDep("d"), "POST", "/agent/deps/d/retry"],
  ["agentApi.retryDep", (a) => a.retryDep("d", { force: true }), "POST", "/agent/deps/d/retry", { force: true }],
  ["agentApi.repairDepPrompt", (a) => a.repairDepPrompt("d"), "GET", "/agent/deps/d/repair-prompt"],
  ["agentApi.defenderOffer", (a) => a.defenderOffer("d"), "GET", "/agent/deps/d/defender/offer"],
  ["agentApi.defenderAdd", (a) => a.defenderAdd("d", { n: 1 }), "POST", "/agent/deps/d/defender/add", { n: 1 }],
  [
    "agentApi.defenderRevoke",
    (a) => a.defenderRevoke("d", { n: 2 }),
    "POST",
    "/agent/deps/d/defender/revoke",
    { n: 2 },
  ],
  ["agentApi.listSessions", (a) => a.listSessions(), "GET", "/agent/sessions"],
  [
    "agentApi.listSessions",
    (a) => a.listSessions({ workspace: "/w", query: "", limit: 20, cursor: "c" }),
    "GET",
    "/agent/sessions?cursor=c&limit=20&workspace=%2Fw",
  ],
  ["agentApi.getSession", (a) => a.getSession("s/1"), "GET", "/agent/sessions/s%2F1"],
  ["agentApi.createSession", (a) => a.createSession(), "POST", "/agent/sessions", {}],
  [
    "agentApi.createSession",
    (a) => a.createSession({ title: "t", purpose: "p", workspace: "/项目" }),
    "POST",
    "/agent/sessions",
    { title: "t", purpose: "p" },
    { "x-tond-workspace": "%2F%E9%A1%B9%E7%9B%AE" },
  ],
  ["agentApi.patchSession", (a) => a.patchSession("s", { title: "t" }), "PATCH", "/agent/sessions/s", { title: "t" }],
  ["agentApi.deleteSession", (a) => a.deleteSession("s"), "DELETE", "/agent/sessions/s"],
  ["agentApi.shareSession", (a) => a.shareSession("s"), "POST", "/agent/sessions/s/share"],
  ["agentApi.exportHtml", (a) => a.exportHtml("s"), "GET", "/agent/sessions/s/export"],
  [
    "agentApi.compactSession",
    (a) => a.compactSession("s", "short"),
    "POST",
    "/agent/sessions/s/compact",
    { instructions: "short" },
  ],
  ["agentApi.branch", (a) => a.branch("s", "m"), "POST", "/agent/sessions/s/branch", { messageId: "m" }],
  [
    "agentApi.restoreSnapshot",
    (a) => a.restoreSnapshot("s", "m"),
    "POST",
    "/agent/sessions/s/snapshots/restore",
    { messageId: "m" },
  ],
  ["agentApi.listBranchMessages", (a) => a.listBranchMessages("s"), "GET", "/agent/sessions/s/branch-messages"],
  ["agentApi.getMessages", (a) => a.getMessages("s"), "GET", "/agent/sessions/s/messages?view=1"],
  [
    "agentApi.getMessages",
    (a) => a.getMessages("s", { after: "m9", limit: 30, cursor: "c" }),
    "GET",
    "/agent/sessions/s/messages?cursor=c&limit=30&after=m9&view=1",
  ],
  ["agentApi.getReconcile", (a) => a.getReconcile("s"), "GET", "/agent/sessions/s/reconcile?mode=full"],
  ["agentApi.getReconcile", (a) => a.getReconcile("s", "tail"), "GET", "/agent/sessions/s/reconcile?mode=tail"],
  [
    "agentApi.prompt",
    (a) => a.prompt("s", { text: "hi" }),
    "POST",
    "/agent/sessions/s/prompt",
    { text: "hi", projectionVersion: 1 },
  ],
  ["agentApi.abort", (a) => a.abort("s"), "POST", "/agent/sessions/s/abort"],
  [
    "agentApi.abort",
    (a) => a.abort("s", { stopActionId: "x", ownerEpoch: 3 }),
    "POST",
    "/agent/sessions/s/abort",
    { stopActionId: "x", ownerEpoch: 3 },
  ],
  ["agentApi.abortRetry", (a) => a.abortRetry("s"), "POST", "/agent/sessions/s/abort-retry"],
  ["agentApi.handoff", (a) => a.handoff("s"), "POST", "/agent/sessions/s/handoff", {}],
  ["agentApi.handoff", (a) => a.handoff("s", "go on"), "POST", "/agent/sessions/s/handoff", { instructions: "go on" }],
  [
    "agentApi.setSessionModel",
    (a) => a.setSessionModel("s", { providerId: "p", modelId: "m" }),
    "POST",
    "/agent/sessions/s/model",
    { providerId: "p", modelId: "m" },
  ],
  [
    "agentApi.setSessionModel",
    (a) => a.setSessionModel("s", { modelId: "m" }, { source: "picker", operationId: "op" }),
    "POST",
    "/agent/sessions/s/model",
    { modelId: "m", source: "picker", operationId: "op" },
  ],
  [
    "agentApi.setSessionThinkingLevel",
    (a) => a.setSessionThinkingLevel("s", "high"),
    "POST",
    "/agent/sessions/s/thinking-level",
    { level: "high" },
  ],
  ["agentApi.loadQueueSnapshot", (a) => a.loadQueueSnapshot("s"), "GET", "/agent/sessions/s/queue"],
  ["agentApi.recallQueuedMessage", (a) => a.recallQueuedMessage("s", "m#1"), "DELETE", "/agent/sessions/s/queue/m%231"],
  ["agentApi.drainQueuedMessages", (a) => a.drainQueuedMessages("s"), "POST", "/agent/sessions/s/queue/drain"],
  ["agentApi.getSubagentInit", (a) => a.getSubagentInit("s", "sa"), "GET", "/agent/sessions/s/subagents/sa/init"],
  [
    "agentApi.getSubagentMessages",
    (a) => a.getSubagentMessages("s", "sa", { limit: 5 }),
    "GET",
    "/agent/sessions/s/subagents/sa/messages?limit=5",
  ],
  ["agentApi.subagentAbort", (a) => a.subagentAbort("s", "sa"), "POST", "/agent/sessions/s/subagents/sa/abort"],
  ["agentApi.getTodos", (a) => a.getTodos("s"), "GET", "/agent/todos?sessionId=s"],
  ["agentApi.setTodos", (a) => a.setTodos("s", []), "PUT", "/agent/sessions/s/todos", { todos: [] }],
  ["agentApi.listPendingPermissions", (a) => a.listPendingPermissions(), "GET", "/agent/permissions"],
  [
    "agentApi.listPendingPermissions",
    (a) => a.listPendingPermissions("/w"),
    "GET",
    "/agent/permissions",
    undefined,
    { "x-tond-workspace": "%2Fw" },
  ],
  [
    "agentApi.answerPermission",
    (a) => a.answerPermission("r", "allow"),
    "POST",
    "/agent/permissions/r",
    { decision: "allow" },
  ],
  [
    "agentApi.listPendingQuestions",
    (a) => a.listPendingQuestions("/w"),
    "GET",
    "/agent/questions",
    undefined,
    { "x-tond-workspace": "%2Fw" },
  ],
  ["agentApi.answerQuestion", (a) => a.answerQuestion("r", ["a"]), "POST", "/agent/questions/r", { answer: ["a"] }],
  ["agentApi.slashCommands", (a) => a.slashCommands(), "GET", "/agent/commands"],
  [
    "agentApi.putSlashCommand",
    (a) => a.putSlashCommand("r v", { body: "x" }),
    "PUT",
    "/agent/commands/r%20v",
    { body: "x" },
  ],
  [
    "agentApi.auxComplete",
    (a) => a.auxComplete({ prefix: "he" }),
    "POST",
    "/agent/aux/complete",
    { prefix: "he", owner: AUX_OWNER_ID },
  ],
  [
    "agentApi.auxComplete",
    (a) => a.auxComplete({ prefix: "he", ownerScope: "home", signal: new AbortController().signal }),
    "POST",
    "/agent/aux/complete",
    { prefix: "he", owner: `${AUX_OWNER_ID}:home` },
  ],
  ["agentApi.auxConfig", (a) => a.auxConfig(), "GET", "/agent/aux/config"],
  ["agentApi.putAuxConfig", (a) => a.putAuxConfig({ model: "m" }), "PUT", "/agent/aux/config", { model: "m" }],
  ["agentApi.auxModelCatalog", (a) => a.auxModelCatalog(), "GET", "/agent/aux/models"],
  ["agentApi.subagentModels", (a) => a.subagentModels(), "GET", "/agent/subagent-models"],
  [
    "agentApi.putSubagentModel",
    (a) => a.putSubagentModel("coder", "p/m"),
    "PUT",
    "/agent/subagent-models",
    { role: "coder", ref: "p/m" },
  ],
  [
    "agentApi.ttsSpeakStream",
    (a) => a.ttsSpeakStream("hi", "v"),
    "POST",
    "/agent/tts/stream",
    { text: "hi", voice: "v" },
  ],
  ["agentApi.getImageAssetUrl", (a) => a.getImageAssetUrl(HEX64), "POST", "/agent/asset/url", { assetId: HEX64 }],
  [
    "pcRuntimeClient.assetUploadInit",
    () => pcRuntimeClient.assetUploadInit({ name: "n", mime: "m", size: 0 }),
    "POST",
    "/agent/asset/upload/init",
    { name: "n", mime: "m", size: 0 },
  ],
  [
    "pcRuntimeClient.assetUploadComplete",
    () => pcRuntimeClient.assetUploadComplete("u", false),
    "POST",
    "/agent/asset/upload/complete",
    { uploadId: "u", promote: false },
  ],
  ["agentApi.memory", (a) => a.memory(), "GET", "/agent/memory"],
  ["agentApi.putMemory", (a) => a.putMemory({ enabled: true }), "PUT", "/agent/memory", { enabled: true }],
  ["agentApi.clearMemory", (a) => a.clearMemory(), "POST", "/agent/memory/clear"],
  ["agentApi.migrateMemory", (a) => a.migrateMemory(), "POST", "/agent/memory/migrate"],
  ["agentApi.memoryBanks", (a) => a.memoryBanks(), "GET", "/agent/memory/banks"],
  ["agentApi.createMemoryBank", (a) => a.createMemoryBank("b"), "POST", "/agent/memory/banks", { id: "b" }],
  [
    "agentApi.createMemoryBank",
    (a) => a.createMemoryBank("b", "m"),
    "POST",
    "/agent/memory/banks",
    { id: "b", mission: "m" },
  ],
  ["agentApi.deleteMemoryBank", (a) => a.deleteMemoryBank("b"), "DELETE", "/agent/memory/banks/b"],
  [
    "agentApi.grantMemoryBank",
    (a) => a.grantMemoryBank("b", "42", "reader"),
    "POST",
    "/agent/memory/banks/b/grants",
    { user_id: "42", role: "reader" },
  ],
  ["agentApi.revokeMemoryBank", (a) => a.revokeMemoryBank("b", "42"), "DELETE", "/agent/memory/banks/b/grants/42"],
  ["agentApi.memoryBankMembers", (a) => a.memoryBankMembers("b"), "GET", "/agent/memory/banks/b/members"],
  ["agentApi.exportMemoryBank", (a) => a.exportMemoryBank("b"), "GET", "/agent/memory/banks/b/export"],
  [
    "agentApi.importMemoryBank",
    (a) => a.importMemoryBank("b", { items: [] }),
    "POST",
    "/agent/memory/banks/b/import",
    { items: [] },
  ],
  ["agentApi.memoryGrantsPending", (a) => a.memoryGrantsPending(), "GET", "/agent/memory/grants/pending"],
  ["agentApi.memoryGrantAccept", (a) => a.memoryGrantAccept("b"), "POST", "/agent/memory/banks/b/grants/accept"],
  ["agentApi.memoryGrantDecline", (a) => a.memoryGrantDecline("b"), "POST", "/agent/memory/banks/b/grants/decline"],
  ["agentApi.memoryRecallSet", (a) => a.memoryRecallSet(), "GET", "/agent/memory/recall-set"],
  [
    "agentApi.putMemoryRecallSet",
    (a) => a.putMemoryRecallSet(["b"]),
    "PUT",
    "/agent/memory/recall-set",
    { banks: ["b"] },
  ],
  [
    "agentApi.memorySearchUser",
    (a) => a.memorySearchUser("138"),
    "POST",
    "/agent/memory/search-user",
    { phone: "138" },
  ],
  ["agentApi.memoryBinding", (a) => a.memoryBinding(), "GET", "/agent/memory/binding"],
  ["agentApi.putMemoryBinding", (a) => a.putMemoryBinding("b"), "PUT", "/agent/memory/binding", { bank: "b" }],
];

// Rows whose answer must have a particular shape for the call to resolve.
function answerFor(operationId: string): Response {
  if (operationId === "agentApi.listSessions") return json({ sessions: [] });
  if (operationId === "agentApi.getImageAssetUrl") return json({ url: "/agent/asset/x?sig=1" });
  return json({ ok: true });
}

describe("the operation table", () => {
  it.each(ROWS)("%s → %s", async (operationId, invoke, method, pathAndQuery, body, headers = {}) => {
    const { sent } = stubFetch(() => answerFor(operationId));
    await invoke(agentApi);
    expect(sent).toHaveLength(1);
    const [request] = sent;
    expect(`${operationId} ${request.method} ${request.url}`).toBe(`${operationId} ${method} ${BASE}${pathAndQuery}`);
    expect(agentRoute(operationId).method).toBe(method);
    if (body === undefined) expect(request.body).toBeUndefined();
    else expect(JSON.parse(String(request.body))).toEqual(body);
    for (const [name, value] of Object.entries(headers)) expect(request.headers.get(name)).toBe(value);
    if (!("x-tond-workspace" in headers)) expect(request.headers.has("x-tond-workspace")).toBe(false);
  });

  it("covers every row of the route table", () => {
    const covered = new Set(ROWS.map(([id]) => id));
    const special = ["agentApi.health", "agentApi.asrTranscribe", "pcRuntimeClient.assetUploadChunkBinaryUrl"];
    const missing = Object.keys(AGENT_ROUTES).filter((id) => !covered.has(id) && !special.includes(id));
    expect(missing).toEqual([]);
    for (const unknown of ["agentApi.teleport", "toString", "__proto__"])
      expect(() => agentRoute(unknown)).toThrow("agent_operation_unsupported");
  });

  it("sends raw bytes with their own type for speech and upload slices", async () => {
    const { sent } = stubFetch(() => json({ text: "你好", received: 3 }));
    await agentApi.asrTranscribe(new Uint8Array([82, 73, 70, 70]));
    await pcRuntimeClient.assetUploadChunkBinaryUrl("u1", 1048576, new Blob(["abc"]));
    expect(sent.map((r) => `${r.method} ${r.url} ${r.headers.get("content-type")}`)).toEqual([
      `POST ${BASE}/agent/asr audio/wav`,
      `POST ${BASE}/agent/asset/upload/chunk?uploadId=u1&offset=1048576 application/octet-stream`,
    ]);
    expect(sent[0].body).toBeInstanceOf(Blob);
    expect(await (sent[1].body as Blob).text()).toBe("abc");
  });

  it("an asset id must be 64 lower-case hex digits before anything is sent; the answer's url is made absolute", async () => {
    const { sent } = stubFetch(() => json({ url: "/agent/asset/abc?sig=1", ttl: 60 }));
    for (const bad of ["AB".repeat(32), "ab".repeat(31), "x"]) {
      await expect(agentApi.getImageAssetUrl(bad)).rejects.toThrow("image.asset_id_invalid");
    }
    expect(sent).toHaveLength(0);
    expect(await agentApi.getImageAssetUrl(HEX64)).toEqual({ url: `${BASE}/agent/asset/abc?sig=1`, ttl: 60 });
  });

  it("mints a runtime operation id when a source is given without one", async () => {
    const { sent } = stubFetch();
    await agentApi.setSessionThinkingLevel("s", "low", { source: "menu" });
    expect(JSON.parse(String(sent[0].body))).toMatchObject({
      level: "low",
      source: "menu",
      operationId: expect.stringMatching(UUID),
    });
  });

  it("answers: text for the HTML export, the raw answer for speech, nothing for 204", async () => {
    stubFetch((r) =>
      r.url.endsWith("/export") ? new Response("<html>x</html>") : new Response("RIFF", { status: 200 }),
    );
    expect(await agentApi.exportHtml("s")).toBe("<html>x</html>");
    const speech = await agentApi.ttsSpeakStream("hi", "v");
    expect(speech).toBeInstanceOf(Response);
    expect(await speech.text()).toBe("RIFF");
    stubFetch(() => new Response(null, { status: 204 }));
    expect(await agentApi.deleteSession("s")).toBeUndefined();
  });

  it("compaction is abandoned after 150 s and a stop request after 12 s", async () => {
    vi.useFakeTimers();
    try {
      stubFetch(
        (r) => new Promise((_resolve, reject) => r.signal?.addEventListener("abort", () => reject(r.signal?.reason))),
      );
      const compact = agentApi.compactSession("s", "x");
      const abort = agentApi.abort("s");
      const compactFailed = expect(compact).rejects.toMatchObject({ name: "TimeoutError" });
      const abortFailed = expect(abort).rejects.toMatchObject({ name: "TimeoutError" });
      await vi.advanceTimersByTimeAsync(12_000);
      await abortFailed;
      let compactSettled = false;
      void compact.catch(() => (compactSettled = true));
      await vi.advanceTimersByTimeAsync(137_999);
      expect(compactSettled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await compactFailed;
    } finally {
      vi.useRealTimers();
    }
  });
});

// Every operation with a path parameter, with its parameters in path order (the method takes them first, in that order).
const WITH_PATH_PARAMS = Object.entries(AGENT_ROUTES).flatMap(([operationId, row]) => {
  const params = [...row.path.matchAll(/\{(\w+)(!?)\}/g)].map(([, name, bang]) => ({ name, verbatim: bang === "!" }));
  return params.length ? [[operationId, params] as const] : [];
});

describe("path parameters", () => {
  it.each(WITH_PATH_PARAMS)(
    "%s: an id reaches the engine as its own path segment or nothing is sent",
    async (operationId, params) => {
      const { sent } = stubFetch();
      const method = agentApi[operationId.replace(/^agentApi\./, "") as keyof Api] as (
        ...args: string[]
      ) => Promise<unknown>;
      const wrong: string[] = [];
      for (const [index, param] of params.entries()) {
        const refused = param.verbatim ? LOOK_ALIKE_IDS : DOT_OR_EMPTY_IDS;
        for (const id of [...LOOK_ALIKE_IDS, ...ORDINARY_IDS]) {
          const before = sent.length;
          const outcome = await method(...params.map((_, i) => (i === index ? id : "p"))).then(
            () => "sent",
            (error: Error) => error.message,
          );
          const expected = refused.includes(id) ? `agent_path_param_invalid: ${param.name}` : "sent";
          if (outcome !== expected || sent.length !== before + (expected === "sent" ? 1 : 0)) {
            wrong.push(`${param.name}=${JSON.stringify(id)}: ${outcome}, ${sent.length - before} sent`);
          }
        }
      }
      expect(wrong).toEqual([]);
    },
  );
});
