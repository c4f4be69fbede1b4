import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";

// The narration transcript: the auxiliary model condenses a reply (with as much of the conversation
// as its configured scope asks) into something worth hearing. Digests are kept per reply key with
// the context they were made from.

export type ContextScope = "last" | "recent2" | "all";

export const DIGEST_CONTEXT_CHARS = 8_000;
export const DIGEST_TIMEOUT_MS = 8_000;
export const DIGEST_CACHE_SIZE = 50;

export interface DigestClient {
  auxComplete(request: { task: string; user: string; ownerScope?: string; signal?: AbortSignal }): Promise<unknown>;
  auxConfig(): Promise<unknown>;
}

export interface SettledText {
  role: "user" | "assistant";
  text: string;
}

/** What the digest is made from: the reply alone, or the conversation's lines up to it. */
export function digestContext(scope: ContextScope, reply: string, conversation: readonly SettledText[]): string {
  if (scope === "last") return reply;
  let from = 0;
  if (scope === "recent2") {
    const users = conversation.flatMap((entry, i) => (entry.role === "user" ? [i] : []));
    from = users.length >= 2 ? users[users.length - 2] : 0;
  }
  const text = conversation
    .slice(from)
    .map((entry) => `${entry.role === "user" ? "用户：" : "助手："}${entry.text}`)
    .join("\n");
  return text.length > DIGEST_CONTEXT_CHARS ? text.slice(text.length - DIGEST_CONTEXT_CHARS) : text;
}

export function createDigests(deps: { client: DigestClient; clock: Clock }) {
  const cache = new Map<string, { context: string; text: string }>();
  let scope: Promise<ContextScope> | null = null;

  function contextScope(): Promise<ContextScope> {
    scope ??= deps.client.auxConfig().then(
      (config) => {
        const entry = isRecord(config) && isRecord(config.ttsDigest) ? config.ttsDigest.contextScope : undefined;
        return entry === "recent2" || entry === "all" ? entry : "last";
      },
      () => {
        scope = null;
        return "last" as const;
      },
    );
    return scope;
  }

  async function digest(key: string, context: string): Promise<string> {
    if (!context.trim()) throw new Error("没有可朗读的文本");
    const cached = cache.get(key);
    if (cached && cached.context === context) return cached.text;
    const abort = new AbortController();
    let timer: unknown;
    const late = new Promise<never>((_, reject) => {
      timer = deps.clock.setTimeout(() => {
        abort.abort();
        reject(new Error("ttsDigest 空稿或超时"));
      }, DIGEST_TIMEOUT_MS);
    });
    try {
      const answer = await Promise.race([
        deps.client.auxComplete({ task: "ttsDigest", user: context, ownerScope: "tts", signal: abort.signal }),
        late,
      ]);
      const text = isRecord(answer) && typeof answer.text === "string" ? answer.text.trim() : "";
      if (!text) throw new Error("ttsDigest 空稿或超时");
      cache.delete(key);
      cache.set(key, { context, text });
      while (cache.size > DIGEST_CACHE_SIZE) cache.delete(cache.keys().next().value!);
      return text;
    } finally {
      deps.clock.clearTimeout(timer);
    }
  }

  /** Forgets every digest and the scope, after the narration prompt or its context changed. */
  function clear(): void {
    cache.clear();
    scope = null;
  }

  return { contextScope, digest, clear, cachedKeys: () => [...cache.keys()] };
}
