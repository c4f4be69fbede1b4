import type { Language } from "../../i18n";
import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import { type AttentionItem, contextEvidenceKey, cut, fnv1a, revisionOf } from "./attention";
import { type SentSession, redact, validateInsights } from "./insights";
import { type SessionRead, withDeadline } from "./sessionSources";

// Asking the auxiliary model what in the recent sessions deserves a suggestion. Only sessions whose
// context changed since the card last showed them are sent, redacted and within fixed budgets; an
// unchanged question within the throttle window is answered from the account's last result.

export const RECOMMENDATIONS_TIMEOUT_MS = 32_000;
const DEFAULT_THROTTLE_MS = 300_000;
const MAX_THROTTLE_MS = 3_600_000;
const DEFAULT_TIMEOUT_MS = 15_000;
const CACHED_ACCOUNTS = 8;
const SESSIONS_SENT = 6;
const TOTAL_CHARS = 8_000;
const SESSION_CHARS = 1_400;
const DEFAULT_QUESTION = "什么任务没做完，什么是必须要知道的，遗漏了什么，你可以试试做什么";

export interface RecommendationsClient {
  auxConfig(signal: AbortSignal): Promise<unknown>;
  /** `agentApi.auxComplete`: it builds the owner itself from `ownerScope`. */
  auxComplete(request: {
    task: string;
    system: string;
    user: string;
    ownerScope: string;
    signal: AbortSignal;
  }): Promise<unknown>;
}

export interface InsightsConfig {
  enabled: boolean;
  systemPrompt: string;
  throttleMs: number;
  timeoutMs: number;
}

const clamp = (value: unknown, min: number, max: number, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;

/** The configuration's `homeInsights`; the older boolean form only says whether it is on. */
export function insightsConfig(aux: unknown): InsightsConfig {
  const raw = isRecord(aux) ? aux.homeInsights : undefined;
  const fields = isRecord(raw) ? raw : {};
  return {
    enabled: isRecord(raw) ? raw.enabled !== false : raw !== false,
    systemPrompt: typeof fields.systemPrompt === "string" ? fields.systemPrompt.trim() : "",
    throttleMs: clamp(fields.throttleMs, 0, MAX_THROTTLE_MS, DEFAULT_THROTTLE_MS),
    timeoutMs: clamp(fields.timeoutMs, 1_000, 30_000, DEFAULT_TIMEOUT_MS),
  };
}

/** A session as sent: title, facts, todos and the last messages, redacted and within 1,400 characters. */
export function sessionSummary(read: SessionRead, facts: string[]): string {
  const e = read.evidence;
  const lines = [redact(e.title)];
  for (const fact of facts.slice(0, 3)) lines.push(cut(redact(fact), 160));
  for (const todo of e.openTodos.slice(0, 3)) lines.push(cut(redact(todo), 160));
  for (const message of [...read.messages].reverse()) {
    const text = cut(redact(message.text), 350);
    if (text) lines.push(`${message.role}: ${text}`);
  }
  return cut(lines.join("\n"), SESSION_CHARS);
}

export const contextFingerprint = (summary: string) => fnv1a(summary);

const systemPrompt = (config: InsightsConfig) =>
  `${config.systemPrompt || DEFAULT_QUESTION}\n` +
  'Answer with JSON only: {"items":[{"sessionId","label","tip","prompt","evidence"}]}. ' +
  "evidence quotes the session's text verbatim; no links, commands or code.";

interface Cached {
  question: string;
  at: number;
  items: AttentionItem[];
}

export interface RecommendationsOutcome {
  items: AttentionItem[];
  /** The sessions sent, with the fingerprint of what was sent, so a shown suggestion consumes its context. */
  fingerprints: Record<string, string>;
  error?: string;
}

export function createRecommendations(deps: { client: RecommendationsClient; clock: Clock }) {
  const cache = new Map<string, Cached>();

  function remember(scope: string, entry: Cached): void {
    cache.delete(scope);
    cache.set(scope, entry);
    while (cache.size > CACHED_ACCOUNTS) cache.delete(cache.keys().next().value as string);
  }

  return {
    /** Forgets every account's last result: the next question goes to the model whatever it asks. */
    invalidate(): void {
      cache.clear();
    },
    async suggest(
      scope: string,
      reads: { read: SessionRead; facts: string[] }[],
      consumed: Record<string, number>,
      language: Language,
      signal: AbortSignal,
    ): Promise<RecommendationsOutcome> {
      const config = insightsConfig(await deps.client.auxConfig(signal));
      if (!config.enabled) return { items: [], fingerprints: {} };
      const sent: SentSession[] = [];
      const fingerprints: Record<string, string> = {};
      let total = 0;
      for (const { read, facts } of reads) {
        if (sent.length >= SESSIONS_SENT) break;
        const summary = sessionSummary(read, facts);
        const fingerprint = contextFingerprint(summary);
        if (consumed[contextEvidenceKey(read.evidence.id, fingerprint)] !== undefined) continue;
        if (total + summary.length > TOTAL_CHARS) break;
        total += summary.length;
        sent.push({ sessionId: read.evidence.id, summary });
        fingerprints[read.evidence.id] = fingerprint;
      }
      if (sent.length === 0) return { items: [], fingerprints };
      const user = sent.map((s) => `## ${s.sessionId}\n${s.summary}`).join("\n\n");
      const question = revisionOf([config, language, user]);
      const cached = cache.get(scope);
      const now = deps.clock.now();
      if (cached && cached.question === question && now - cached.at < config.throttleMs) {
        return { items: cached.items, fingerprints };
      }
      const answer = await withDeadline(deps.clock, config.timeoutMs, signal, (inner) =>
        deps.client.auxComplete({
          task: "homeInsights",
          system: systemPrompt(config),
          user,
          ownerScope: `home:${fnv1a(scope)}`,
          signal: inner,
        }),
      );
      const text = isRecord(answer) && typeof answer.text === "string" ? answer.text : "";
      const check = validateInsights(text, sent, language, now);
      if (!check.ok) return { items: [], fingerprints, error: check.error };
      remember(scope, { question, at: now, items: check.items });
      return { items: check.items, fingerprints };
    },
  };
}
