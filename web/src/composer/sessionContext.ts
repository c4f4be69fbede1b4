import type { SessionStore } from "../sessions/sessionStore";
import type { AutocompleteConfig } from "./ghostText";
import type { RecentTurn } from "./polish";
import type { ModelChoice } from "./sessionRuntime";

// What the assists read from a session: its latest exchanges and its runtime settings.

/** The last `count` user and assistant texts, oldest first. */
export function recentTurns(store: Pick<SessionStore, "timeline" | "getMessage">, count: number): RecentTurn[] {
  const turns: RecentTurn[] = [];
  const timeline = store.timeline();
  for (let i = timeline.length - 1; i >= 0 && turns.length < count; i--) {
    const entry = timeline[i];
    if (entry.type !== "message") continue;
    const message = store.getMessage(entry.id);
    if (!message || (message.role !== "user" && message.role !== "assistant")) continue;
    const text = message.parts
      .filter((p) => p.kind === "text" && p.text)
      .map((p) => p.text)
      .join("\n")
      .trim();
    if (text) turns.unshift({ role: message.role, text });
  }
  return turns;
}

/** The context ghost text continues from: the last turns when the configuration includes them. */
export function autocompleteContext(
  store: Pick<SessionStore, "timeline" | "getMessage">,
  config: AutocompleteConfig,
): string {
  if (!config.includeLastReply || config.contextTurns <= 0) return "";
  return recentTurns(store, config.contextTurns * 2)
    .map((turn) => `${turn.role === "assistant" ? "AI" : "用户"}：${turn.text}`)
    .join("\n");
}

export function sessionModel(meta: Record<string, unknown> | null | undefined): ModelChoice | undefined {
  const model = meta?.model as { providerId?: unknown; modelId?: unknown } | undefined;
  return model && typeof model.providerId === "string" && typeof model.modelId === "string"
    ? { providerId: model.providerId, modelId: model.modelId }
    : undefined;
}

export function sessionThinkingLevel(meta: Record<string, unknown> | null | undefined): string | undefined {
  return typeof meta?.thinkingLevel === "string" ? meta.thinkingLevel : undefined;
}
