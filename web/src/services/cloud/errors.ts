import type { DaemonFailureClass } from "../daemon/client";

export type AuthTargetKind = "daemon" | "cloud";

export interface AuthRequestErrorInit {
  status: number;
  message: string;
  code?: string;
  retryAfter?: number;
  targetKind: AuthTargetKind;
  networkKind?: DaemonFailureClass;
}

/** Every failure of the daemon's auth routes and of the cloud account service reaches callers as this. */
export class AuthRequestError extends Error {
  status: number;
  code?: string;
  retryAfter?: number;
  targetKind: AuthTargetKind;
  networkKind?: DaemonFailureClass;

  constructor(init: AuthRequestErrorInit) {
    super(init.message);
    this.name = "AuthRequestError";
    this.status = init.status;
    this.code = init.code;
    this.retryAfter = init.retryAfter;
    this.targetKind = init.targetKind;
    this.networkKind = init.networkKind;
  }
}

/**
 * Seconds from a Retry-After header: all digits are seconds (above 0), anything else an HTTP date
 * (the whole seconds until it, rounded up, when in the future).
 */
export function parseRetryAfter(header: string | null, now = Date.now()): number | undefined {
  const text = header?.trim();
  if (!text) return undefined;
  if (/^\d+$/.test(text)) {
    const seconds = Number(text);
    return seconds > 0 ? seconds : undefined;
  }
  const at = Date.parse(text);
  if (Number.isNaN(at)) return undefined;
  const seconds = Math.ceil((at - now) / 1000);
  return seconds > 0 ? seconds : undefined;
}

export async function errorFromResponse(response: Response, targetKind: AuthTargetKind): Promise<AuthRequestError> {
  const status = response.status;
  const retryAfter = status === 429 ? parseRetryAfter(response.headers.get("Retry-After")) : undefined;
  let text = "";
  try {
    text = await response.text();
  } catch {
    text = "";
  }
  let body: unknown;
  let isJson = false;
  try {
    body = JSON.parse(text);
    isJson = true;
  } catch {
    isJson = false;
  }
  if (!isJson) {
    return new AuthRequestError({ status, message: `Auth request failed: ${status} ${text}`, retryAfter, targetKind });
  }
  const record = body && typeof body === "object" ? (body as Record<string, unknown>) : {};
  const message =
    typeof record.message === "string" && record.message ? record.message : `Auth request failed: ${status}`;
  const code = typeof record.error === "string" && record.error ? record.error : undefined;
  return new AuthRequestError({ status, message, code, retryAfter, targetKind });
}

export function platformMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : typeof error === "string" ? error : "";
}
