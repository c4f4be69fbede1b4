import { isRecord } from "../../shared/json";

// How a question request reads: its shown title, its kind, its options and done option, what a
// multi-choice confirmation sends, and how an answer is printed.

export type QuestionKind = "confirm" | "select" | "input";

export const DEFAULT_DONE_LABEL = "✔ Done selecting";

const str = (value: unknown): string => (typeof value === "string" ? value : "");
const SELECTION_COUNT = /^\(\d+\s*selected\)\s/i;
const PROGRESS = /\s*\(\d+\s*\/\s*\d+\)\s*$/;
// "Done selecting", possibly after a leading symbol such as a check mark.
const DONE_LABEL = /^(?:[^\p{L}\p{N}\s]+\s*)?Done selecting$/u;

/** The title as shown: without a leading selection count and without a trailing progress. */
export function cleanQuestionTitle(title: string): string {
  return title.replace(SELECTION_COUNT, "").replace(PROGRESS, "");
}

/** Follow-up questions of a multi-choice round announce the count so far at the start of their title. */
export function startsWithSelectionCount(title: string): boolean {
  return SELECTION_COUNT.test(title);
}

function label(option: unknown): string {
  return isRecord(option) ? str(option.label) : str(option);
}

export function questionKind(request: Record<string, unknown>): QuestionKind {
  const kind = request.kind;
  if (kind === "confirm" || kind === "input") return kind;
  return Array.isArray(request.options) && request.options.length ? "select" : "input";
}

/** The engine's done option, or an option labelled as one; null when the request has none. */
export function doneOption(request: Record<string, unknown>): string | null {
  const given = label(request.doneOption);
  if (given) return given;
  const options = Array.isArray(request.options) ? request.options.map(label) : [];
  return options.find((option) => DONE_LABEL.test(option)) ?? null;
}

/** The choices to list: every labelled option but the done option. */
export function questionOptions(request: Record<string, unknown>): string[] {
  const done = doneOption(request);
  const options = Array.isArray(request.options) ? request.options.map(label) : [];
  return options.filter((option) => option !== "" && option !== done);
}

export function isMultiChoice(request: Record<string, unknown>): boolean {
  return request.multi === true || doneOption(request) !== null;
}

/** The options the request says are already selected. */
export function preselected(request: Record<string, unknown>): string[] {
  const list = Array.isArray(request.selectedOptions) ? request.selectedOptions : request.selected;
  return Array.isArray(list) ? list.map(label).filter(Boolean) : [];
}

/**
 * The labels a multi-choice confirmation sends, in order: each option whose state must flip (the
 * symmetric difference of the preselected set and the choice), then the done label. Each answer
 * toggles one option, so choosing exactly the preselected set sends only the done label.
 */
export function multiChoiceSteps(request: Record<string, unknown>, chosen: readonly string[]): string[] {
  const before = new Set(preselected(request));
  const after = new Set(chosen);
  const order = [...questionOptions(request), ...before, ...after];
  const toggles = [...new Set(order)].filter((option) => before.has(option) !== after.has(option));
  return [...toggles, doneOption(request) ?? DEFAULT_DONE_LABEL];
}

/** Which ask a question belongs to: its follow-ups carry the same tool call. */
export function askIdentity(request: Record<string, unknown>): string {
  const identity = request.askIdentity;
  if (isRecord(identity)) return str(identity.toolCallId) || JSON.stringify(identity);
  return str(identity) || str(request.toolCallId);
}

/** An answer as the resolved card prints it. */
export function answerText(answer: unknown, texts: { cancelled: string; noneSelected: string }): string {
  if (answer === null || answer === undefined) return texts.cancelled;
  if (Array.isArray(answer)) return answer.length ? answer.map(label).join("、") : texts.noneSelected;
  return typeof answer === "string" ? answer : JSON.stringify(answer);
}
