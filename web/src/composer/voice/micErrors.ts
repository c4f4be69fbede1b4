// Why the microphone could not be opened, in the words the user sees. Only the generic texts:
// there is no system privacy page to send anyone to on this platform.

export type MicErrorKey = "session.micDenied" | "session.micMissing" | "session.micBusy" | "session.micUnavailable";

const BY_NAME: Record<string, MicErrorKey> = {
  NotAllowedError: "session.micDenied",
  PermissionDeniedError: "session.micDenied",
  NotFoundError: "session.micMissing",
  DevicesNotFoundError: "session.micMissing",
  NotReadableError: "session.micBusy",
  TrackStartError: "session.micBusy",
};

export function micErrorKey(error: unknown): MicErrorKey {
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  return (typeof name === "string" && Object.hasOwn(BY_NAME, name) && BY_NAME[name]) || "session.micUnavailable";
}
