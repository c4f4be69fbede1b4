import { agentOperations } from "./operations";
import { uploadPromptAttachment } from "./upload";

/** The engine client: one method per engine operation, plus the chunked attachment upload. */
export const agentApi = { ...agentOperations, uploadPromptAttachment };
export type AgentApi = typeof agentApi;

export {
  AgentApiError,
  AgentContractError,
  parseErrorEnvelope,
  isAgentAuthChallenge,
  branchPrefillText,
} from "./errors";
export type { ErrorEnvelope } from "./errors";
export { resolveStoredImageUrls } from "./storedImages";
export { currentAccessToken } from "./request";
export { setCurrentWorkspace, getCurrentWorkspace, encodeWorkspaceHeader } from "./workspace";
export { createClientRequestId, createSessionRuntimeOperationId } from "./ids";
export { auxModelOptions, resolveAuxVoiceSelection, isPromptAccepted } from "./small";
export type { AuxModelOption } from "./small";
export { prefetchLastPage, consumePrefetchedLastPage } from "./prefetch";
export { createAttachmentIntake } from "./intake";
export type { AttachmentIntake, AttachmentIntakeCallbacks } from "./intake";
export type { PromptAttachment } from "./attachments";
export { pcRuntimeClient } from "./operations";
export type {
  CallOptions,
  CreateSessionInput,
  PageQuery,
  SessionListQuery,
  StopRequest,
  RuntimeSource,
} from "./operations";
export type { SessionList, SessionSummary } from "./sessionList";
export { agentRoute, AGENT_ROUTES } from "./routes";
export { classifyDaemonFailure } from "../daemon/client";
export { connectAgentEvents } from "../../events/agentEvents";
export type { AgentEventsConnection, AgentEventsOptions, AgentEventsOverrides } from "../../events/agentEvents";
export { createSseReconnectBackoff, stablePingCanResetBackoff } from "../../events/backoff";
