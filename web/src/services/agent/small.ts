// Small rules shared by the composer, the session view and the auxiliary model settings.

/** Whether the engine took the prompt (ran it, or queued it at a known place). */
export function isPromptAccepted(answer: unknown): boolean {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  if (a.status === "acceptance_unknown") return false;
  if (a.execution === "confirmed") return true;
  if (a.status === "queued" && a.queued === true && Number.isSafeInteger(a.position) && (a.position as number) >= 0)
    return true;
  return a.status === undefined && a.execution === undefined;
}

export interface AuxModelOption {
  id: string;
  label: string;
  [key: string]: unknown;
}

/** Keeps a selected model visible even when the catalogue no longer lists it. */
export function auxModelOptions<T extends AuxModelOption>(options: T[], selectedId: string): Array<T | AuxModelOption> {
  if (!selectedId || selectedId === "default" || options.some((option) => option.id === selectedId)) return options;
  return [...options, { id: selectedId, label: selectedId }];
}

const chosen = (value: string | null | undefined): value is string => !!value && value !== "default";

export function resolveAuxVoiceSelection(first: string | null | undefined, second: string | null | undefined): string {
  if (chosen(first)) return first;
  if (chosen(second)) return second;
  return "";
}
