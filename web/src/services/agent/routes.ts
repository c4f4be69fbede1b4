import { agentBaseUrl } from "../../native/runtime";
import { type PathValues, fillPathTemplate } from "../../shared/pathTemplate";

// Every engine operation the interface may call: its id, method and path. Path parameters in braces
// are percent-encoded; a "!" after the name marks an id the engine expects inserted as given.

export const AGENT_ROUTES = {
  // models and providers
  "agentApi.health": "GET /agent/health",
  "agentApi.listModels": "GET /agent/models",
  "agentApi.listProviders": "GET /agent/providers",
  "agentApi.refreshModels": "POST /agent/models/refresh",
  "agentApi.listAdditionalModels": "GET /agent/providers/{providerId}/additional-models",
  "agentApi.addAdditionalModel": "POST /agent/providers/{providerId}/additional-models",
  "agentApi.applyAdditionalModelReference": "PATCH /agent/providers/{providerId}/additional-models",
  "agentApi.removeAdditionalModel": "DELETE /agent/providers/{providerId}/additional-models",
  "agentApi.getProviderAccounts": "GET /agent/providers/{providerId}/accounts",
  "agentApi.disconnectProviderAccount": "POST /agent/providers/{providerId}/accounts/{credentialId!}/disconnect",
  "agentApi.setActiveProviderAccount": "POST /agent/providers/{providerId}/accounts/{credentialId!}/activate",
  "agentApi.enableProviderAccount": "POST /agent/providers/{providerId}/accounts/{credentialId!}/enable",
  "agentApi.getApiKeyPool": "GET /agent/providers/{providerId}/apikey-pool",
  "agentApi.addApiKey": "POST /agent/providers/{providerId}/apikey-pool",
  "agentApi.activateApiKey": "POST /agent/providers/{providerId}/apikey-pool/{keyId}/activate",
  "agentApi.removeApiKey": "DELETE /agent/providers/{providerId}/apikey-pool/{keyId}",
  "agentApi.renameApiKey": "PATCH /agent/providers/{providerId}/apikey-pool/{keyId}",
  "agentApi.rotateCredential": "POST /agent/providers/{providerId}/credential-rotation",
  "agentApi.getCredentialRotationHistory": "GET /agent/providers/{providerId}/credential-rotation/history",
  "agentApi.connectRivivu": "POST /agent/providers/rivivu/connect",
  "agentApi.disconnectProvider": "POST /agent/providers/{id}/disconnect",
  "agentApi.startProviderOauth": "POST /agent/providers/{id}/oauth/start",
  "agentApi.getProviderOauthStatus": "GET /agent/providers/{id}/oauth/status",
  "agentApi.submitProviderOauthCode": "POST /agent/providers/{id}/oauth/code",
  "agentApi.cancelProviderOauth": "POST /agent/providers/{id}/oauth/cancel",
  "agentApi.addCustomProvider": "POST /agent/providers/custom",
  "agentApi.previewProviderModels": "POST /agent/providers/models-preview",
  "agentApi.refreshProviderModels": "POST /agent/providers/{id}/models-refresh",
  // workspace, files, settings and diagnostics
  "agentApi.getWorkspace": "GET /agent/workspace",
  "agentApi.setWorkspace": "POST /agent/workspace",
  "agentApi.probeWorkspaceAccess": "GET /agent/workspace/access",
  "agentApi.getWorkspaceVcs": "GET /agent/workspace/vcs",
  "agentApi.deleteWorkspaceRecent": "DELETE /agent/workspace/recents",
  "agentApi.patchWorkspaceMeta": "PATCH /agent/workspace/meta",
  "agentApi.listDirs": "GET /agent/fs/list",
  "agentApi.searchFiles": "GET /agent/files/search",
  "agentApi.getSettings": "GET /agent/settings",
  "agentApi.putSettings": "PUT /agent/settings",
  "agentApi.putToolGroupStyle": "PUT /agent/settings/display-style",
  "agentApi.listThemes": "GET /agent/themes",
  "agentApi.importTheme": "POST /agent/themes/import",
  "agentApi.getUsageStats": "GET /agent/usage/stats",
  "agentApi.syncUsageNow": "POST /agent/usage/sync-now",
  "agentApi.getDirectConnectDiag": "GET /agent/diag/direct-connect",
  "agentApi.fixDirectConnect": "POST /agent/diag/direct-connect/fix",
  "agentApi.listExtensions": "GET /agent/extensions",
  "agentApi.setExtensionEnabled": "PUT /agent/extensions/{name}",
  "agentApi.installExtension": "POST /agent/extensions/install",
  "agentApi.getMcp": "GET /agent/mcp",
  "agentApi.putMcp": "PUT /agent/mcp",
  "agentApi.listSkills": "GET /agent/skills",
  "agentApi.setSkillEnabled": "PUT /agent/skills/{name}",
  "agentApi.reloadSkills": "POST /agent/skills/reload",
  "agentApi.deps": "GET /agent/deps",
  "agentApi.retryDep": "POST /agent/deps/{id}/retry",
  "agentApi.repairDepPrompt": "GET /agent/deps/{id}/repair-prompt",
  "agentApi.defenderOffer": "GET /agent/deps/{id}/defender/offer",
  "agentApi.defenderAdd": "POST /agent/deps/{id}/defender/add",
  "agentApi.defenderRevoke": "POST /agent/deps/{id}/defender/revoke",
  // sessions, turns and interactions
  "agentApi.listSessions": "GET /agent/sessions",
  "agentApi.getSession": "GET /agent/sessions/{sessionId}",
  "agentApi.createSession": "POST /agent/sessions",
  "agentApi.patchSession": "PATCH /agent/sessions/{id}",
  "agentApi.deleteSession": "DELETE /agent/sessions/{id}",
  "agentApi.shareSession": "POST /agent/sessions/{id}/share",
  "agentApi.exportHtml": "GET /agent/sessions/{id}/export",
  "agentApi.compactSession": "POST /agent/sessions/{id}/compact",
  "agentApi.branch": "POST /agent/sessions/{id}/branch",
  "agentApi.restoreSnapshot": "POST /agent/sessions/{id}/snapshots/restore",
  "agentApi.listBranchMessages": "GET /agent/sessions/{id}/branch-messages",
  "agentApi.getMessages": "GET /agent/sessions/{sessionId}/messages",
  "agentApi.getReconcile": "GET /agent/sessions/{id}/reconcile",
  "agentApi.prompt": "POST /agent/sessions/{sessionId}/prompt",
  "agentApi.abort": "POST /agent/sessions/{sessionId}/abort",
  "agentApi.abortRetry": "POST /agent/sessions/{sessionId}/abort-retry",
  "agentApi.handoff": "POST /agent/sessions/{sessionId}/handoff",
  "agentApi.setSessionModel": "POST /agent/sessions/{id}/model",
  "agentApi.setSessionThinkingLevel": "POST /agent/sessions/{id}/thinking-level",
  "agentApi.loadQueueSnapshot": "GET /agent/sessions/{sessionId}/queue",
  "agentApi.recallQueuedMessage": "DELETE /agent/sessions/{sessionId}/queue/{messageId}",
  "agentApi.drainQueuedMessages": "POST /agent/sessions/{sessionId}/queue/drain",
  "agentApi.getSubagentInit": "GET /agent/sessions/{id}/subagents/{subagentId}/init",
  "agentApi.getSubagentMessages": "GET /agent/sessions/{id}/subagents/{subagentId}/messages",
  "agentApi.subagentAbort": "POST /agent/sessions/{sessionId}/subagents/{subagentId}/abort",
  "agentApi.getTodos": "GET /agent/todos",
  "agentApi.setTodos": "PUT /agent/sessions/{sessionId}/todos",
  "agentApi.listPendingPermissions": "GET /agent/permissions",
  "agentApi.answerPermission": "POST /agent/permissions/{requestId}",
  "agentApi.listPendingQuestions": "GET /agent/questions",
  "agentApi.answerQuestion": "POST /agent/questions/{requestId}",
  "agentApi.slashCommands": "GET /agent/commands",
  "agentApi.putSlashCommand": "PUT /agent/commands/{name}",
  // auxiliary model, voice, assets and memory
  "agentApi.auxComplete": "POST /agent/aux/complete",
  "agentApi.auxConfig": "GET /agent/aux/config",
  "agentApi.putAuxConfig": "PUT /agent/aux/config",
  "agentApi.auxModelCatalog": "GET /agent/aux/models",
  "agentApi.subagentModels": "GET /agent/subagent-models",
  "agentApi.putSubagentModel": "PUT /agent/subagent-models",
  "agentApi.ttsSpeakStream": "POST /agent/tts/stream",
  "agentApi.asrTranscribe": "POST /agent/asr",
  "agentApi.getImageAssetUrl": "POST /agent/asset/url",
  "pcRuntimeClient.assetUploadInit": "POST /agent/asset/upload/init",
  "pcRuntimeClient.assetUploadChunkBinaryUrl": "POST /agent/asset/upload/chunk",
  "pcRuntimeClient.assetUploadComplete": "POST /agent/asset/upload/complete",
  "agentApi.memory": "GET /agent/memory",
  "agentApi.putMemory": "PUT /agent/memory",
  "agentApi.clearMemory": "POST /agent/memory/clear",
  "agentApi.migrateMemory": "POST /agent/memory/migrate",
  "agentApi.memoryBanks": "GET /agent/memory/banks",
  "agentApi.createMemoryBank": "POST /agent/memory/banks",
  "agentApi.deleteMemoryBank": "DELETE /agent/memory/banks/{bank}",
  "agentApi.grantMemoryBank": "POST /agent/memory/banks/{bank}/grants",
  "agentApi.revokeMemoryBank": "DELETE /agent/memory/banks/{bank}/grants/{userId}",
  "agentApi.memoryBankMembers": "GET /agent/memory/banks/{bank}/members",
  "agentApi.exportMemoryBank": "GET /agent/memory/banks/{bank}/export",
  "agentApi.importMemoryBank": "POST /agent/memory/banks/{bank}/import",
  "agentApi.memoryGrantsPending": "GET /agent/memory/grants/pending",
  "agentApi.memoryGrantAccept": "POST /agent/memory/banks/{bank}/grants/accept",
  "agentApi.memoryGrantDecline": "POST /agent/memory/banks/{bank}/grants/decline",
  "agentApi.memoryRecallSet": "GET /agent/memory/recall-set",
  "agentApi.putMemoryRecallSet": "PUT /agent/memory/recall-set",
  "agentApi.memorySearchUser": "POST /agent/memory/search-user",
  "agentApi.memoryBinding": "GET /agent/memory/binding",
  "agentApi.putMemoryBinding": "PUT /agent/memory/binding",
} as const;

export type AgentOperationId = keyof typeof AGENT_ROUTES;

export interface AgentRoute {
  method: string;
  template: string;
}

/** The route of an operation id; anything outside the table is refused. */
export function agentRoute(operationId: string): AgentRoute {
  const route = (AGENT_ROUTES as Record<string, string>)[operationId];
  if (!route) throw new Error("agent_operation_unsupported");
  const space = route.indexOf(" ");
  return { method: route.slice(0, space), template: route.slice(space + 1) };
}

export type PathParams = PathValues;
export type QueryPairs = ReadonlyArray<readonly [string, unknown]>;

/**
 * The path with its parameters filled in and the query keys in the listed order (empty ones left out).
 * Each parameter must arrive at the engine as its own segment of the path it is sent on.
 */
export function buildAgentPath(template: string, params: PathParams = {}, query: QueryPairs = [], base = agentBaseUrl()): string {
  const filled = fillPathTemplate(template, params, base);
  if (!filled.ok) throw new Error(`agent_path_param_${filled.reason}: ${filled.name}`);
  const search = new URLSearchParams();
  for (const [key, value] of query) {
    if (value === undefined || value === null || value === "") continue;
    search.append(key, String(value));
  }
  const text = search.toString();
  return text ? `${filled.path}?${text}` : filled.path;
}
