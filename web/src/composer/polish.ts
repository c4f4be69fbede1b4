import type { Clock } from "../shared/clock";

// Rewording a selected passage with the auxiliary model. Models like to echo the text around the
// selection, so whatever of it comes back is cut off before the answer replaces the selection.

export const POLISH_TIMEOUT_MS = 8000;
const EDGE = 24;
const MIN_EDGE = 8;

export interface RecentTurn {
  role: "user" | "assistant";
  text: string;
}

export function polishRequestText(selection: string, recent: readonly RecentTurn[] = []): string {
  const lines = recent.map((turn) => `${turn.role === "assistant" ? "AI" : "用户"}：${turn.text}`);
  const context = lines.length ? `\n\n最近对话上下文（仅供语气参照，禁止复述）：\n${lines.join("\n")}` : "";
  return `请美化这段文字：\n${selection}${context}`;
}

/** The answer without the echoed surroundings; "" when nothing is left. */
export function trimPolished(answer: string, before: string, after: string): string {
  let text = answer.trim();
  if (after.length >= MIN_EDGE) {
    const at = text.indexOf(after.slice(0, EDGE));
    if (at >= 0) text = text.slice(0, at);
  }
  if (before.length >= MIN_EDGE) {
    const tail = before.slice(-EDGE);
    if (text.startsWith(tail)) text = text.slice(tail.length);
  }
  return text.trim();
}

/** Asks for the polished selection; rejects with "polish.timeout" or "polish.empty". */
export function polishSelection(
  deps: { clock: Clock; complete(user: string, signal: AbortSignal): Promise<string> },
  input: { before: string; selection: string; after: string; recent?: readonly RecentTurn[] },
): Promise<string> {
  const controller = new AbortController();
  return new Promise<string>((resolve, reject) => {
    const timer = deps.clock.setTimeout(() => {
      controller.abort();
      reject(new Error("polish.timeout"));
    }, POLISH_TIMEOUT_MS);
    deps
      .complete(polishRequestText(input.selection, input.recent), controller.signal)
      .then((answer) => {
        const text = trimPolished(answer, input.before, input.after);
        if (text) resolve(text);
        else reject(new Error("polish.empty"));
      }, reject)
      .finally(() => deps.clock.clearTimeout(timer));
  });
}
