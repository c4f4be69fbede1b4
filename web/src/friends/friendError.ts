// The error every friend feature fails with: a machine code the text tables map, and the HTTP
// status the daemon would have answered with, so callers need no second error type.

export interface FriendServiceError extends Error {
  code: string;
  status: number;
  retryAfterMs?: number;
}

export function friendError(code: string, status = 400): FriendServiceError {
  const error = new Error(code) as FriendServiceError;
  error.name = "FriendServiceError";
  error.code = code;
  error.status = status;
  return error;
}

export function friendErrorCode(error: unknown): string {
  if (typeof error === "object" && error !== null && typeof (error as { code?: unknown }).code === "string")
    return (error as { code: string }).code;
  return "";
}
