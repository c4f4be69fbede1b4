import { agentBaseUrl } from "../../native/runtime";
import { AUX_OWNER_ID, createSessionRuntimeOperationId } from "./ids";
import type { PathValues } from "../../shared/pathTemplate";
import { agentHealth, agentRequest, type AnswerKind } from "./request";
import { type AgentOperationId, agentRequestFor } from "./routes";
import { type SessionList, decodeSessionList } from "./sessionList";
import { encodeWorkspaceHeader } from "./workspace";

/** Engine answers are read key by key by the areas that use them. */
type Json = any;
type Fields = Record<string, unknown>;

export interface CallOptions {
  signal?: AbortSignal;
}

interface CallPlan extends CallOptions {
  params?: PathValues;
  query?: Record<string, unknown>;
  /** Sent as the operation's row says: JSON, or the bytes as they are (the caller sets the Content-Type). */
  body?: unknown;
  headers?: Record<string, string>;
  timeoutMs?: number;
  kind?: AnswerKind;
  decode?: (value: unknown) => unknown;
}

const COMPACT_TIMEOUT_MS = 150_000;
const ABORT_TIMEOUT_MS = 12_000;
const ASSET_ID = /^[0-9a-f]{64}$/;

async function call(operationId: AgentOperationId, plan: CallPlan = {}): Promise<Json> {
  const { method, path, body } = agentRequestFor(operationId, {
    params: plan.params,
    query: plan.query,
    body: plan.body,
  });
  const answer = await agentRequest(
    {
      method,
      path,
      body: body as string | Blob | undefined,
      headers: plan.headers,
      signal: plan.signal,
      timeoutMs: plan.timeoutMs,
    },
    plan.kind,
  );
  return plan.decode ? plan.decode(answer) : answer;
}

const workspaceHeader = (workspace: string | undefined): Record<string, string> | undefined =>
  workspace ? { "X-Tond-Workspace": encodeWorkspaceHeader(workspace) } : undefined;

/** Only the keys a caller actually gave. */
function given(fields: Fields): Fields {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
}

export interface RuntimeSource {
  source: string;
  operationId?: string;
}

const withSource = (body: Fields, source?: RuntimeSource): Fields =>
  source?.source
    ? { ...body, source: source.source, operationId: source.operationId ?? createSessionRuntimeOperationId() }
    : body;

export interface PageQuery {
  cursor?: string;
  limit?: number;
  after?: string | number;
}

export interface SessionListQuery {
  cursor?: string;
  limit?: number;
  query?: string;
  workspace?: string;
}

export interface CreateSessionInput {
  title?: string;
  model?: unknown;
  clientRequestId?: string;
  purpose?: string;
  /** Sent as the X-Tond-Workspace header, not in the body. */
  workspace?: string;
}

export interface StopRequest {
  stopActionId?: string;
  afterStopActionId?: string;
  ownerEpoch?: number;
}

export interface AuxCompleteRequest extends Fields {
  signal?: AbortSignal;
  /** Separates this page's independent completion streams (one per input box, say). */
  ownerScope?: string;
}

export interface UploadAck {
  uploadId?: unknown;
  received?: unknown;
  stagingRef?: unknown;
  assetId?: unknown;
}

/** The engine's answer with its `url` made absolute, since the page lives on another origin. */
export async function getImageAssetUrl(assetId: string, opts: CallOptions = {}): Promise<Json & { url: string }> {
  if (typeof assetId !== "string" || !ASSET_ID.test(assetId)) throw new Error("image.asset_id_invalid");
  const answer = await call("agentApi.getImageAssetUrl", { body: { assetId }, signal: opts.signal });
  const url = answer && typeof answer.url === "string" ? new URL(answer.url, `${agentBaseUrl()}/`).toString() : "";
  return { ...answer, url };
}

export const pcRuntimeClient = {
  assetUploadInit: (meta: { name: string; mime: string; size: number }, opts: CallOptions = {}): Promise<UploadAck> =>
    call("pcRuntimeClient.assetUploadInit", { body: meta, signal: opts.signal }),
  assetUploadChunkBinaryUrl: (
    uploadId: string,
    offset: number,
    bytes: Blob,
    opts: CallOptions = {},
  ): Promise<UploadAck> =>
    call("pcRuntimeClient.assetUploadChunkBinaryUrl", {
      query: { uploadId, offset },
      body: bytes,
      headers: { "Content-Type": "application/octet-stream" },
      signal: opts.signal,
    }),
  assetUploadComplete: (uploadId: string, promote: boolean, opts: CallOptions = {}): Promise<UploadAck> =>
    call("pcRuntimeClient.assetUploadComplete", { body: { uploadId, promote }, signal: opts.signal }),
};

const p = (providerId: string) => ({ providerId });
const s = (id: string) => ({ id });

export const agentOperations = {
  // models and providers
  health: (opts: CallOptions = {}): Promise<Json> => agentHealth(opts.signal),
  listModels: (opts: CallOptions = {}) => call("agentApi.listModels", opts),
  listProviders: (opts: CallOptions = {}) => call("agentApi.listProviders", opts),
  refreshModels: (force?: boolean, opts: CallOptions = {}) =>
    call("agentApi.refreshModels", { body: { force: force === true }, ...opts }),
  listAdditionalModels: (providerId: string, opts: CallOptions = {}) =>
    call("agentApi.listAdditionalModels", { params: p(providerId), ...opts }),
  addAdditionalModel: (providerId: string, model: Fields, opts: CallOptions = {}) =>
    call("agentApi.addAdditionalModel", { params: p(providerId), body: model, ...opts }),
  applyAdditionalModelReference: (
    providerId: string,
    modelId: string,
    templateModelId: string,
    opts: CallOptions = {},
  ) =>
    call("agentApi.applyAdditionalModelReference", {
      params: p(providerId),
      body: { modelId, templateModelId },
      ...opts,
    }),
  removeAdditionalModel: (providerId: string, modelId: string, opts: CallOptions = {}) =>
    call("agentApi.removeAdditionalModel", { params: p(providerId), body: { modelId }, ...opts }),
  getProviderAccounts: (providerId: string, opts: CallOptions & { probe?: boolean } = {}) =>
    call("agentApi.getProviderAccounts", {
      params: p(providerId),
      query: { probe: opts.probe === false ? "0" : undefined },
      signal: opts.signal,
    }),
  disconnectProviderAccount: (providerId: string, credentialId: string, opts: CallOptions = {}) =>
    call("agentApi.disconnectProviderAccount", { params: { providerId, credentialId }, ...opts }),
  setActiveProviderAccount: (providerId: string, credentialId: string, opts: CallOptions = {}) =>
    call("agentApi.setActiveProviderAccount", { params: { providerId, credentialId }, ...opts }),
  enableProviderAccount: (providerId: string, credentialId: string, opts: CallOptions = {}) =>
    call("agentApi.enableProviderAccount", { params: { providerId, credentialId }, ...opts }),
  getApiKeyPool: (providerId: string, opts: CallOptions = {}) =>
    call("agentApi.getApiKeyPool", { params: p(providerId), ...opts }),
  addApiKey: (providerId: string, key: Fields, opts: CallOptions = {}) =>
    call("agentApi.addApiKey", { params: p(providerId), body: key, ...opts }),
  activateApiKey: (providerId: string, keyId: string, opts: CallOptions = {}) =>
    call("agentApi.activateApiKey", { params: { providerId, keyId }, ...opts }),
  removeApiKey: (providerId: string, keyId: string, opts: CallOptions = {}) =>
    call("agentApi.removeApiKey", { params: { providerId, keyId }, ...opts }),
  renameApiKey: (providerId: string, keyId: string, label: string, opts: CallOptions = {}) =>
    call("agentApi.renameApiKey", { params: { providerId, keyId }, body: { label }, ...opts }),
  rotateCredential: (providerId: string, opts: CallOptions = {}) =>
    call("agentApi.rotateCredential", { params: p(providerId), body: {}, ...opts }),
  getCredentialRotationHistory: (providerId: string, opts: CallOptions = {}) =>
    call("agentApi.getCredentialRotationHistory", { params: p(providerId), ...opts }),
  connectRivivu: (opts: CallOptions = {}) => call("agentApi.connectRivivu", { body: {}, ...opts }),
  disconnectProvider: (id: string, opts: CallOptions = {}) =>
    call("agentApi.disconnectProvider", { params: s(id), body: {}, ...opts }),
  startProviderOauth: (id: string, opts: CallOptions = {}) =>
    call("agentApi.startProviderOauth", { params: s(id), body: {}, ...opts }),
  getProviderOauthStatus: (id: string, opts: CallOptions = {}) =>
    call("agentApi.getProviderOauthStatus", { params: s(id), ...opts }),
  submitProviderOauthCode: (id: string, code: string, opts: CallOptions = {}) =>
    call("agentApi.submitProviderOauthCode", { params: s(id), body: { code }, ...opts }),
  cancelProviderOauth: (id: string, opts: CallOptions = {}) =>
    call("agentApi.cancelProviderOauth", { params: s(id), body: {}, ...opts }),
  addCustomProvider: (provider: Fields, opts: CallOptions = {}) =>
    call("agentApi.addCustomProvider", { body: provider, ...opts }),
  previewProviderModels: (request: Fields, opts: CallOptions = {}) =>
    call("agentApi.previewProviderModels", { body: request, ...opts }),
  refreshProviderModels: (id: string, opts: CallOptions = {}) =>
    call("agentApi.refreshProviderModels", { params: s(id), body: {}, ...opts }),

  // workspace, files, settings and diagnostics
  getWorkspace: (opts: CallOptions = {}) => call("agentApi.getWorkspace", opts),
  setWorkspace: (path: string, opts: CallOptions = {}) => call("agentApi.setWorkspace", { body: { path }, ...opts }),
  probeWorkspaceAccess: (path?: string, opts: CallOptions = {}) =>
    call("agentApi.probeWorkspaceAccess", { query: { path }, ...opts }),
  getWorkspaceVcs: (path?: string, opts: CallOptions = {}) =>
    call("agentApi.getWorkspaceVcs", { query: { path }, ...opts }),
  deleteWorkspaceRecent: (path: string, opts: CallOptions = {}) =>
    call("agentApi.deleteWorkspaceRecent", { query: { path }, ...opts }),
  patchWorkspaceMeta: (path: string, fields: Fields, opts: CallOptions = {}) =>
    call("agentApi.patchWorkspaceMeta", { body: { path, ...fields }, ...opts }),
  listDirs: (path?: string, opts: CallOptions = {}) => call("agentApi.listDirs", { query: { path }, ...opts }),
  searchFiles: (query: string, opts: CallOptions = {}) => call("agentApi.searchFiles", { query: { query }, ...opts }),
  getSettings: (opts: CallOptions = {}) => call("agentApi.getSettings", opts),
  putSettings: (settings: Fields, opts: CallOptions = {}) => call("agentApi.putSettings", { body: settings, ...opts }),
  putToolGroupStyle: (style: string, opts: CallOptions = {}) =>
    call("agentApi.putToolGroupStyle", { body: { style }, ...opts }),
  listThemes: (opts: CallOptions = {}) => call("agentApi.listThemes", opts),
  importTheme: (content: string, opts: CallOptions = {}) =>
    call("agentApi.importTheme", { body: { content }, ...opts }),
  getUsageStats: (range: string, opts: CallOptions = {}) =>
    call("agentApi.getUsageStats", { query: { range }, ...opts }),
  syncUsageNow: (opts: CallOptions = {}) => call("agentApi.syncUsageNow", opts),
  getDirectConnectDiag: (opts: CallOptions = {}) => call("agentApi.getDirectConnectDiag", opts),
  fixDirectConnect: (opts: CallOptions = {}) => call("agentApi.fixDirectConnect", { body: {}, ...opts }),
  listExtensions: (opts: CallOptions = {}) => call("agentApi.listExtensions", opts),
  setExtensionEnabled: (name: string, enabled: boolean, opts: CallOptions = {}) =>
    call("agentApi.setExtensionEnabled", { params: { name }, body: { enabled }, ...opts }),
  installExtension: (packageRef: string, opts: CallOptions = {}) =>
    call("agentApi.installExtension", { body: { spec: packageRef }, ...opts }),
  getMcp: (opts: CallOptions = {}) => call("agentApi.getMcp", opts),
  putMcp: (servers: unknown, opts: CallOptions = {}) => call("agentApi.putMcp", { body: { servers }, ...opts }),
  listSkills: (opts: CallOptions = {}) => call("agentApi.listSkills", opts),
  setSkillEnabled: (name: string, enabled: boolean, opts: CallOptions = {}) =>
    call("agentApi.setSkillEnabled", { params: { name }, body: { enabled }, ...opts }),
  reloadSkills: (opts: CallOptions = {}) => call("agentApi.reloadSkills", { body: {}, ...opts }),
  deps: (opts: CallOptions = {}) => call("agentApi.deps", opts),
  retryDep: (id: string, body?: Fields, opts: CallOptions = {}) =>
    call("agentApi.retryDep", { params: s(id), body: body, ...opts }),
  repairDepPrompt: (id: string, opts: CallOptions = {}) => call("agentApi.repairDepPrompt", { params: s(id), ...opts }),
  defenderOffer: (id: string, opts: CallOptions = {}) => call("agentApi.defenderOffer", { params: s(id), ...opts }),
  defenderAdd: (id: string, body: Fields, opts: CallOptions = {}) =>
    call("agentApi.defenderAdd", { params: s(id), body: body, ...opts }),
  defenderRevoke: (id: string, body: Fields, opts: CallOptions = {}) =>
    call("agentApi.defenderRevoke", { params: s(id), body: body, ...opts }),

  // sessions, turns and interactions
  listSessions: (query: SessionListQuery = {}, opts: CallOptions = {}): Promise<SessionList> =>
    call("agentApi.listSessions", {
      query: { cursor: query.cursor, limit: query.limit, query: query.query, workspace: query.workspace },
      decode: decodeSessionList,
      ...opts,
    }),
  getSession: (sessionId: string, opts: CallOptions = {}) =>
    call("agentApi.getSession", { params: { sessionId }, ...opts }),
  createSession: (input: CreateSessionInput = {}, opts: CallOptions = {}) =>
    call("agentApi.createSession", {
      body: given({
        title: input.title,
        model: input.model,
        clientRequestId: input.clientRequestId,
        purpose: input.purpose,
      }),
      headers: workspaceHeader(input.workspace),
      ...opts,
    }),
  patchSession: (id: string, fields: Fields, opts: CallOptions = {}) =>
    call("agentApi.patchSession", { params: s(id), body: fields, ...opts }),
  deleteSession: (id: string, opts: CallOptions = {}) => call("agentApi.deleteSession", { params: s(id), ...opts }),
  shareSession: (id: string, opts: CallOptions = {}) => call("agentApi.shareSession", { params: s(id), ...opts }),
  exportHtml: (id: string, opts: CallOptions = {}): Promise<string> =>
    call("agentApi.exportHtml", { params: s(id), kind: "text", ...opts }),
  compactSession: (id: string, instructions?: string, opts: CallOptions = {}) =>
    call("agentApi.compactSession", { params: s(id), body: { instructions }, timeoutMs: COMPACT_TIMEOUT_MS, ...opts }),
  branch: (id: string, messageId: string, opts: CallOptions = {}) =>
    call("agentApi.branch", { params: s(id), body: { messageId }, ...opts }),
  restoreSnapshot: (id: string, messageId: string, opts: CallOptions = {}) =>
    call("agentApi.restoreSnapshot", { params: s(id), body: { messageId }, ...opts }),
  listBranchMessages: (id: string, opts: CallOptions = {}) =>
    call("agentApi.listBranchMessages", { params: s(id), ...opts }),
  getMessages: (sessionId: string, page: PageQuery = {}, opts: CallOptions = {}) =>
    call("agentApi.getMessages", {
      params: { sessionId },
      query: { cursor: page.cursor, limit: page.limit, after: page.after, view: 1 },
      ...opts,
    }),
  getReconcile: (id: string, mode = "full", opts: CallOptions = {}) =>
    call("agentApi.getReconcile", { params: s(id), query: { mode: mode || "full" }, ...opts }),
  prompt: (sessionId: string, prompt: Fields, opts: CallOptions = {}) =>
    call("agentApi.prompt", { params: { sessionId }, body: { ...prompt, projectionVersion: 1 }, ...opts }),
  abort: (sessionId: string, stop: StopRequest = {}, opts: CallOptions = {}) =>
    call("agentApi.abort", {
      params: { sessionId },
      body: stop.stopActionId
        ? given({
            stopActionId: stop.stopActionId,
            afterStopActionId: stop.afterStopActionId,
            ownerEpoch: stop.ownerEpoch,
          })
        : undefined,
      timeoutMs: ABORT_TIMEOUT_MS,
      ...opts,
    }),
  abortRetry: (sessionId: string, opts: CallOptions = {}) =>
    call("agentApi.abortRetry", { params: { sessionId }, ...opts }),
  handoff: (sessionId: string, instructions?: string, opts: CallOptions = {}) =>
    call("agentApi.handoff", { params: { sessionId }, body: instructions ? { instructions } : {}, ...opts }),
  setSessionModel: (id: string, model: Fields, source?: RuntimeSource, opts: CallOptions = {}) =>
    call("agentApi.setSessionModel", { params: s(id), body: withSource({ ...model }, source), ...opts }),
  setSessionThinkingLevel: (id: string, level: string, source?: RuntimeSource, opts: CallOptions = {}) =>
    call("agentApi.setSessionThinkingLevel", { params: s(id), body: withSource({ level }, source), ...opts }),
  loadQueueSnapshot: (sessionId: string, opts: CallOptions = {}) =>
    call("agentApi.loadQueueSnapshot", { params: { sessionId }, ...opts }),
  recallQueuedMessage: (sessionId: string, messageId: string, opts: CallOptions = {}) =>
    call("agentApi.recallQueuedMessage", { params: { sessionId, messageId }, ...opts }),
  drainQueuedMessages: (sessionId: string, opts: CallOptions = {}) =>
    call("agentApi.drainQueuedMessages", { params: { sessionId }, ...opts }),
  getSubagentInit: (id: string, subagentId: string, opts: CallOptions = {}) =>
    call("agentApi.getSubagentInit", { params: { id, subagentId }, ...opts }),
  getSubagentMessages: (id: string, subagentId: string, page: PageQuery = {}, opts: CallOptions = {}) =>
    call("agentApi.getSubagentMessages", {
      params: { id, subagentId },
      query: { cursor: page.cursor, limit: page.limit, after: page.after },
      ...opts,
    }),
  subagentAbort: (sessionId: string, subagentId: string, opts: CallOptions = {}) =>
    call("agentApi.subagentAbort", { params: { sessionId, subagentId }, ...opts }),
  getTodos: (sessionId: string, opts: CallOptions = {}) => call("agentApi.getTodos", { query: { sessionId }, ...opts }),
  setTodos: (sessionId: string, todos: unknown[], opts: CallOptions = {}) =>
    call("agentApi.setTodos", { params: { sessionId }, body: { todos }, ...opts }),
  listPendingPermissions: (workspace?: string, opts: CallOptions = {}) =>
    call("agentApi.listPendingPermissions", { headers: workspaceHeader(workspace), ...opts }),
  answerPermission: (requestId: string, decision: unknown, opts: CallOptions = {}) =>
    call("agentApi.answerPermission", { params: { requestId }, body: { decision }, ...opts }),
  listPendingQuestions: (workspace?: string, opts: CallOptions = {}) =>
    call("agentApi.listPendingQuestions", { headers: workspaceHeader(workspace), ...opts }),
  answerQuestion: (requestId: string, answer: unknown, opts: CallOptions = {}) =>
    call("agentApi.answerQuestion", { params: { requestId }, body: { answer }, ...opts }),
  slashCommands: (opts: CallOptions = {}) => call("agentApi.slashCommands", opts),
  putSlashCommand: (name: string, command: Fields, opts: CallOptions = {}) =>
    call("agentApi.putSlashCommand", { params: { name }, body: command, ...opts }),

  // auxiliary model, voice, assets and memory
  auxComplete: ({ signal, ownerScope, ...fields }: AuxCompleteRequest) =>
    call("agentApi.auxComplete", {
      body: { ...fields, owner: ownerScope ? `${AUX_OWNER_ID}:${ownerScope}` : AUX_OWNER_ID },
      signal,
    }),
  auxConfig: (opts: CallOptions = {}) => call("agentApi.auxConfig", opts),
  putAuxConfig: (config: Fields, opts: CallOptions = {}) => call("agentApi.putAuxConfig", { body: config, ...opts }),
  auxModelCatalog: (opts: CallOptions = {}) => call("agentApi.auxModelCatalog", opts),
  subagentModels: (opts: CallOptions = {}) => call("agentApi.subagentModels", opts),
  putSubagentModel: (role: string, ref: unknown, opts: CallOptions = {}) =>
    call("agentApi.putSubagentModel", { body: { role, ref }, ...opts }),
  ttsSpeakStream: (text: string, voice: string | undefined, opts: CallOptions = {}): Promise<Response> =>
    call("agentApi.ttsSpeakStream", { body: { text, voice }, kind: "response", ...opts }),
  asrTranscribe: (wav: Blob | ArrayBuffer | Uint8Array<ArrayBuffer>, opts: CallOptions = {}) =>
    call("agentApi.asrTranscribe", {
      body: wav instanceof Blob ? wav : new Blob([wav], { type: "audio/wav" }),
      headers: { "Content-Type": "audio/wav" },
      ...opts,
    }),
  getImageAssetUrl,
  memory: (opts: CallOptions = {}) => call("agentApi.memory", opts),
  putMemory: (config: Fields, opts: CallOptions = {}) => call("agentApi.putMemory", { body: config, ...opts }),
  clearMemory: (opts: CallOptions = {}) => call("agentApi.clearMemory", opts),
  migrateMemory: (opts: CallOptions = {}) => call("agentApi.migrateMemory", opts),
  memoryBanks: (opts: CallOptions = {}) => call("agentApi.memoryBanks", opts),
  createMemoryBank: (id: string, mission?: string, opts: CallOptions = {}) =>
    call("agentApi.createMemoryBank", { body: given({ id, mission }), ...opts }),
  deleteMemoryBank: (bank: string, opts: CallOptions = {}) =>
    call("agentApi.deleteMemoryBank", { params: { bank }, ...opts }),
  grantMemoryBank: (bank: string, userId: string, role: string, opts: CallOptions = {}) =>
    call("agentApi.grantMemoryBank", { params: { bank }, body: { user_id: userId, role }, ...opts }),
  revokeMemoryBank: (bank: string, userId: string, opts: CallOptions = {}) =>
    call("agentApi.revokeMemoryBank", { params: { bank, userId }, ...opts }),
  memoryBankMembers: (bank: string, opts: CallOptions = {}) =>
    call("agentApi.memoryBankMembers", { params: { bank }, ...opts }),
  exportMemoryBank: (bank: string, opts: CallOptions = {}) =>
    call("agentApi.exportMemoryBank", { params: { bank }, ...opts }),
  importMemoryBank: (bank: string, data: Fields, opts: CallOptions = {}) =>
    call("agentApi.importMemoryBank", { params: { bank }, body: data, ...opts }),
  memoryGrantsPending: (opts: CallOptions = {}) => call("agentApi.memoryGrantsPending", opts),
  memoryGrantAccept: (bank: string, opts: CallOptions = {}) =>
    call("agentApi.memoryGrantAccept", { params: { bank }, ...opts }),
  memoryGrantDecline: (bank: string, opts: CallOptions = {}) =>
    call("agentApi.memoryGrantDecline", { params: { bank }, ...opts }),
  memoryRecallSet: (opts: CallOptions = {}) => call("agentApi.memoryRecallSet", opts),
  putMemoryRecallSet: (banks: string[], opts: CallOptions = {}) =>
    call("agentApi.putMemoryRecallSet", { body: { banks }, ...opts }),
  memorySearchUser: (phone: string, opts: CallOptions = {}) =>
    call("agentApi.memorySearchUser", { body: { phone }, ...opts }),
  memoryBinding: (opts: CallOptions = {}) => call("agentApi.memoryBinding", opts),
  putMemoryBinding: (bank: string | null, opts: CallOptions = {}) =>
    call("agentApi.putMemoryBinding", { body: { bank }, ...opts }),
};
