import { isRecord } from "../shared/json";

/** One business event of the engine, as its streams and the event ledger hand it over. */
export interface EngineEvent {
  type: string;
  sessionId?: string;
  workspace?: string;
  /** When the engine produced it, in ms. */
  ts?: number;
  seq?: number;
  data: Record<string, unknown>;
}

/** Reads a frame's data as an event; anything without a text `type` is not one. */
export function toEngineEvent(value: unknown): EngineEvent | undefined {
  if (!isRecord(value) || typeof value.type !== "string") return undefined;
  const event: EngineEvent = { type: value.type, data: isRecord(value.data) ? value.data : {} };
  if (typeof value.sessionId === "string" && value.sessionId) event.sessionId = value.sessionId;
  if (typeof value.workspace === "string" && value.workspace) event.workspace = value.workspace;
  if (typeof value.ts === "number" && Number.isFinite(value.ts)) event.ts = value.ts;
  if (Number.isSafeInteger(value.seq) && (value.seq as number) >= 0) event.seq = value.seq as number;
  return event;
}
