// The engine's failure envelope and the errors the engine client raises.
import { isRecord } from "../../shared/json";

export interface ErrorEnvelope {
  code: string;
  message: string;
  retryable?: boolean;
  tond?: Record<string, unknown>;
}

export class AgentApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly retryable?: boolean;
  /** Extra context the engine may attach; the interface only reads its `prefillText`. */
  readonly tond?: Record<string, unknown>;

  constructor(status: number, envelope: ErrorEnvelope) {
    super(envelope.message);
    this.name = "AgentApiError";
    this.status = status;
    this.code = envelope.code;
    if (envelope.retryable !== undefined) this.retryable = envelope.retryable;
    if (envelope.tond !== undefined) this.tond = envelope.tond;
  }
}

/** The engine answered something the interface cannot use in place of the promised shape. */
export class AgentContractError extends Error {
  readonly code: string;

  constructor(code: string) {
    super(code);
    this.name = "AgentContractError";
    this.code = code;
  }
}

function filled(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

/** Reads a failed answer's body into a code and a message, whatever the engine (or a proxy) sent. */
export function parseErrorEnvelope(status: number, bodyText: string): ErrorEnvelope {
  const fallbackCode = `http_${status}`;
  const fallbackMessage = `HTTP ${status}`;
  let body: unknown;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return { code: fallbackCode, message: bodyText ? bodyText.slice(0, 200) : fallbackMessage };
  }
  if (!isRecord(body)) return { code: fallbackCode, message: fallbackMessage };
  const { error, message } = body;
  if (isRecord(error)) {
    const envelope: ErrorEnvelope = {
      code: filled(error.code) ? error.code : fallbackCode,
      message: filled(error.message) ? error.message : fallbackMessage,
    };
    if (typeof error.retryable === "boolean") envelope.retryable = error.retryable;
    if (isRecord(error.tond)) envelope.tond = error.tond;
    return envelope;
  }
  if (filled(error)) return { code: error, message: filled(message) ? message : fallbackMessage };
  return { code: fallbackCode, message: typeof message === "string" ? message : fallbackMessage };
}

const AUTH_CHALLENGE_CODES = new Set(["missing_token", "invalid_token", "token_expired", "token_revoked"]);

/** A 401 the engine sends when the sign-in (not the local token alone) must be renewed. */
export function isAgentAuthChallenge(status: number, bodyText: string): boolean {
  return status === 401 && AUTH_CHALLENGE_CODES.has(parseErrorEnvelope(status, bodyText).code);
}

/** The text a failed branch hands back for the composer, or "". */
export function branchPrefillText(error: unknown): string {
  const tond = isRecord(error) || error instanceof Error ? (error as { tond?: unknown }).tond : undefined;
  const text = isRecord(tond) ? tond.prefillText : undefined;
  return filled(text) ? text : "";
}
