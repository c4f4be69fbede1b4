import { AgentContractError } from "./errors";
import { isRecord } from "../../shared/json";

export interface FolderSessionSummary {
  id: string;
  title: string;
  directory: string;
  time: { created: number; updated: number; archived?: number };
  [key: string]: unknown;
}

export type SessionThinkingLevel = "off" | "minimal" | "low" | "medium" | "high" | "xhigh" | "max";

export interface WorkspaceSessionSummary {
  id: string;
  title: string;
  workspace: string;
  createdAt: number;
  updatedAt: number;
  messageCount: number;
  status: "idle" | "busy";
  model: { providerId: string; modelId: string };
  thinkingLevel: SessionThinkingLevel;
  [key: string]: unknown;
}

export type SessionSummary = FolderSessionSummary | WorkspaceSessionSummary;

export interface SessionList {
  sessions: SessionSummary[];
  nextCursor?: string;
  [key: string]: unknown;
}

const THINKING_LEVELS = new Set(["off", "minimal", "low", "medium", "high", "xhigh", "max"]);

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function isFolderShape(s: Record<string, unknown>): boolean {
  if (typeof s.directory !== "string" || !isRecord(s.time)) return false;
  const { created, updated, archived } = s.time;
  return finite(created) && finite(updated) && (archived === undefined || finite(archived));
}

function isWorkspaceShape(s: Record<string, unknown>): boolean {
  return (
    typeof s.workspace === "string" &&
    finite(s.createdAt) &&
    finite(s.updatedAt) &&
    finite(s.messageCount) &&
    (s.status === "idle" || s.status === "busy") &&
    isRecord(s.model) &&
    typeof s.model.providerId === "string" &&
    typeof s.model.modelId === "string" &&
    typeof s.thinkingLevel === "string" &&
    THINKING_LEVELS.has(s.thinkingLevel)
  );
}

export function isSessionSummary(value: unknown): value is SessionSummary {
  if (!isRecord(value) || typeof value.id !== "string" || !value.id || typeof value.title !== "string") return false;
  return isFolderShape(value) || isWorkspaceShape(value);
}

/** Accepts a bare array or {sessions, nextCursor?, ...}; anything else is the engine breaking its word. */
export function decodeSessionList(value: unknown): SessionList {
  let rest: Record<string, unknown> = {};
  let sessions: unknown;
  let nextCursor: unknown;
  if (Array.isArray(value)) sessions = value;
  else if (isRecord(value)) ({ sessions, nextCursor, ...rest } = value);
  if (
    !Array.isArray(sessions) ||
    (nextCursor !== undefined && typeof nextCursor !== "string") ||
    !sessions.every(isSessionSummary)
  )
    throw new AgentContractError("session_list_shape");
  const list: SessionList = { ...rest, sessions };
  if (nextCursor !== undefined) list.nextCursor = nextCursor as string;
  return list;
}
