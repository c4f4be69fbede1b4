import { type Accessor, createSignal } from "solid-js";
import { isRecord } from "../../shared/json";
import type { Clock } from "../../shared/clock";

// The next-action suggestion: when a session settles, the auxiliary model proposes what the user
// might ask next, shown as ghost text in the session's empty composer. One per window.

export interface NextActionsClient {
  auxComplete(request: { task: string; user: string; ownerScope?: string }): Promise<unknown>;
}

export const NEXT_ACTION_INTERVAL_MS = 30_000;

function tryJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The first JSON array or object in the text, as written (brackets balanced outside strings). */
function firstJsonValue(text: string): string | undefined {
  const start = text.search(/[[{]/);
  if (start < 0) return undefined;
  let depth = 0;
  let quoted = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === "\\") i++;
      else if (c === '"') quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === "[" || c === "{") depth++;
    else if ((c === "]" || c === "}") && --depth === 0) return text.slice(start, i + 1);
  }
  return undefined;
}

/** The suggestion in the model's answer: the first non-empty text of its list (or of its `items`). */
export function parseNextAction(answer: string): string | null {
  const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(answer);
  const source = fenced ? fenced[1] : (firstJsonValue(answer) ?? answer);
  const value = tryJson(source) ?? tryJson(source.replace(/[\r\n\t]/g, " "));
  const list = Array.isArray(value) ? value : isRecord(value) && Array.isArray(value.items) ? value.items : [];
  const first = list.find((item) => typeof item === "string" && item.trim() !== "");
  return typeof first === "string" ? first.trim() : null;
}

export function createNextActions(deps: { client: NextActionsClient; clock: Clock }) {
  const [current, setCurrent] = createSignal<{ sessionId: string; text: string } | null>(null);
  const askedAt = new Map<string, number>();

  /** The session went from busy to idle; `context` is the exchange the suggestion follows. */
  async function noteSettled(sessionId: string, context: string): Promise<void> {
    if (!context.trim()) return;
    const last = askedAt.get(sessionId);
    const now = deps.clock.now();
    if (last !== undefined && now - last < NEXT_ACTION_INTERVAL_MS) return;
    askedAt.set(sessionId, now);
    try {
      const answer = await deps.client.auxComplete({
        task: "nextActions",
        user: context,
        ownerScope: `sess:${sessionId}`,
      });
      const text = isRecord(answer) && typeof answer.text === "string" ? parseNextAction(answer.text) : null;
      if (text) setCurrent({ sessionId, text });
    } catch {
      // no suggestion this time
    }
  }

  const suggestion: (sessionId: string) => string = (sessionId) => {
    const value = current();
    return value && value.sessionId === sessionId ? value.text : "";
  };

  return {
    noteSettled,
    suggestion,
    current: current as Accessor<{ sessionId: string; text: string } | null>,
    /** The user sent something: the suggestion has served. */
    clear: (sessionId: string) => current()?.sessionId === sessionId && setCurrent(null),
  };
}

export type NextActions = ReturnType<typeof createNextActions>;
