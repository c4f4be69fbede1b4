import { canonicalJson, utf8Length } from "./canonicalJson";
import { FriendProtocolError, exactRecord } from "./protocolError";
import { type ReasoningLevel, isDigest, isIdentifier, isLabel, isReasoningLevel } from "./scalars";

// What a friend's device offers to answer with, what a sender picks from it, and where a device
// should run a task.

const MAX_WORKSPACES = 32;
const MAX_MODELS = 2_048;
const MAX_LEVELS = 7;
const MAX_CATALOG_BYTES = 1_048_576;
const CATALOG_LIMITS = { stringBytes: MAX_CATALOG_BYTES + 2_048, nodes: 65_536, arrayLength: 2_048 };

export interface ExecutionWorkspace {
  id: string;
  name: string;
  description: string;
}

export interface ExecutionModel {
  id: string;
  name: string;
  vision: boolean;
  reasoningLevels: ReasoningLevel[];
  defaultThinking: ReasoningLevel | null;
  group?: { id: string; name: string };
}

export interface ExecutionCatalog {
  workspaces: ExecutionWorkspace[];
  models: ExecutionModel[];
  defaults: { workspaceId: string | null; modelRef: string | null; thinkingLevel: ReasoningLevel | null };
}

export interface ExecutionSelection {
  catalogRevision: string | null;
  workspaceId: string | null;
  modelRef: string | null;
  thinkingLevel: ReasoningLevel | null;
}

export interface ConversationRoute {
  conversationKind: "agent" | "chat";
  mode: "new" | "continue";
  workspaceId: string | null;
  sessionId: string | null;
  onMissing: "error" | "new";
}

export const EMPTY_SELECTION: ExecutionSelection = {
  catalogRevision: null,
  workspaceId: null,
  modelRef: null,
  thinkingLevel: null,
};

function digest(value: unknown): string {
  if (!isDigest(value)) throw new FriendProtocolError("invalid_digest");
  return value;
}

function label(value: unknown, limit: number, allowBlank = false): void {
  if (!isLabel(value, limit, allowBlank)) throw new FriendProtocolError("invalid_execution_label");
}

function levels(value: unknown): ReasoningLevel[] {
  if (!Array.isArray(value) || value.length > MAX_LEVELS) throw new FriendProtocolError("invalid_execution_model");
  if (!value.every(isReasoningLevel) || new Set(value).size !== value.length)
    throw new FriendProtocolError("invalid_execution_thinking");
  return value;
}

function uniqueIds(entries: Array<{ id: unknown }>): Set<unknown> {
  const ids = new Set(entries.map((e) => e.id));
  if (ids.size !== entries.length) throw new FriendProtocolError("duplicate_execution_reference");
  return ids;
}

export function checkExecutionCatalog(value: unknown): asserts value is ExecutionCatalog {
  const catalog = exactRecord(value, ["workspaces", "models", "defaults"]);
  const { workspaces, models } = catalog;
  if (!Array.isArray(workspaces) || !Array.isArray(models)) throw new FriendProtocolError("invalid_envelope");
  if (workspaces.length > MAX_WORKSPACES || models.length > MAX_MODELS)
    throw new FriendProtocolError("execution_catalog_limit");
  for (const entry of workspaces) {
    const w = exactRecord(entry, ["id", "name", "description"]);
    digest(w.id);
    label(w.name, 80);
    label(w.description, 240, true);
  }
  const byId = new Map<unknown, ReasoningLevel[]>();
  for (const entry of models) {
    const m = exactRecord(entry, ["id", "name", "vision", "reasoningLevels", "defaultThinking"], ["group"]);
    digest(m.id);
    label(m.name, 160);
    if (typeof m.vision !== "boolean") throw new FriendProtocolError("invalid_execution_model");
    const own = levels(m.reasoningLevels);
    const fits = m.defaultThinking === null ? own.length === 0 : own.includes(m.defaultThinking as ReasoningLevel);
    if (!fits) throw new FriendProtocolError("invalid_execution_default");
    if (m.group !== undefined) {
      const g = exactRecord(m.group, ["id", "name"]);
      digest(g.id);
      label(g.name, 160);
    }
    byId.set(m.id, own);
  }
  const workspaceIds = uniqueIds(workspaces as Array<{ id: unknown }>);
  uniqueIds(models as Array<{ id: unknown }>);
  const d = exactRecord(catalog.defaults, ["workspaceId", "modelRef", "thinkingLevel"]);
  const model = d.modelRef === null ? undefined : byId.get(d.modelRef);
  const defaultsFit =
    (d.workspaceId === null || workspaceIds.has(d.workspaceId)) &&
    (d.modelRef === null
      ? d.thinkingLevel === null
      : model !== undefined &&
        (d.thinkingLevel === null ? model.length === 0 : model.includes(d.thinkingLevel as ReasoningLevel)));
  if (!defaultsFit) throw new FriendProtocolError("invalid_execution_default");
  const text = canonicalJson(catalog, CATALOG_LIMITS);
  if (utf8Length(text)! > MAX_CATALOG_BYTES) throw new FriendProtocolError("execution_catalog_limit");
}

export function checkExecutionSelection(value: unknown): asserts value is ExecutionSelection {
  const s = exactRecord(value, ["catalogRevision", "workspaceId", "modelRef", "thinkingLevel"]);
  for (const key of ["catalogRevision", "workspaceId", "modelRef"] as const) if (s[key] !== null) digest(s[key]);
  if (s.thinkingLevel !== null && !isReasoningLevel(s.thinkingLevel))
    throw new FriendProtocolError("invalid_execution_thinking");
}

export function checkConversationRoute(value: unknown): asserts value is ConversationRoute {
  let r: Record<string, unknown>;
  try {
    r = exactRecord(value, ["conversationKind", "mode", "workspaceId", "sessionId", "onMissing"]);
  } catch {
    throw new FriendProtocolError("invalid_conversation_route");
  }
  const kindOk = r.conversationKind === "agent" || r.conversationKind === "chat";
  const missingOk = r.onMissing === "error" || r.onMissing === "new";
  const workspaceOk = r.workspaceId === null || isIdentifier(r.workspaceId);
  const modeOk =
    r.mode === "new"
      ? r.sessionId === null && r.onMissing === "error"
      : r.mode === "continue" && isIdentifier(r.sessionId) && isIdentifier(r.workspaceId);
  if (!kindOk || !missingOk || !workspaceOk || !modeOk) throw new FriendProtocolError("invalid_conversation_route");
}

export function defaultRoute(workspaceId: string | null): ConversationRoute {
  return { conversationKind: "agent", mode: "new", workspaceId, sessionId: null, onMissing: "error" };
}
