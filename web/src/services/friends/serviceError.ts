// Every failure of the friend service client: a code, the HTTP status it came with (or the one the
// client gives its own refusals) and, when the service said so, how long to wait.

export class FriendServiceError extends Error {
  override readonly name = "FriendServiceError";
  constructor(
    readonly code: string,
    readonly status = 400,
    readonly retryAfterMs?: number,
  ) {
    super(code);
  }
}

export function isFriendServiceError(error: unknown): error is FriendServiceError {
  return error instanceof FriendServiceError;
}
