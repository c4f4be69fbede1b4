import { createSignal } from "solid-js";
import type { Clock } from "../../shared/clock";
import type { SessionStore } from "../../sessions/sessionStore";
import { type DigestClient, type SettledText, createDigests, digestContext } from "./digest";
import { playSpeech } from "./playback";

// Reading replies aloud: one reply plays at a time; its narration digest is read when one can be
// made, else the reply itself.

export interface SpeechClient extends DigestClient {
  ttsSpeakStream(text: string, voice: string | undefined, opts?: { signal?: AbortSignal }): Promise<Response>;
}

export interface SpeechDeps {
  client: SpeechClient;
  clock: Clock;
  getSetting?: (path: string) => unknown;
  toast?: (text: string, level: "info" | "success" | "warning" | "error") => void;
  audioContext?: () => AudioContext;
}

/** The session's settled user and assistant texts, oldest first. */
export function settledTexts(store: SessionStore): SettledText[] {
  const out: SettledText[] = [];
  for (const entry of store.timeline()) {
    if (entry.type !== "message") continue;
    const message = store.getMessage(entry.id);
    if (!message || message.streaming || message.pending || message.failed || message.role === "system") continue;
    const text = message.parts
      .filter((p) => p.kind === "text")
      .map((p) => p.text ?? "")
      .join("\n")
      .trim();
    if (text) out.push({ role: message.role, text });
  }
  return out;
}

export function createSpeech(deps: SpeechDeps) {
  const digests = createDigests(deps);
  const [playing, setPlaying] = createSignal<string | null>(null);
  let current: AbortController | null = null;
  let context: AudioContext | null = null;

  function stop(): void {
    current?.abort();
    current = null;
    setPlaying(null);
  }

  /** The digest of a reply (key: message and part, or "notify:" and the session). */
  async function digestOf(key: string, reply: string, store?: SessionStore): Promise<string> {
    const scope = await digests.contextScope();
    return digests.digest(key, digestContext(scope, reply, store ? settledTexts(store) : []));
  }

  async function toggle(request: { key: string; text: string; store?: SessionStore }): Promise<void> {
    if (playing() === request.key) return stop();
    stop();
    const abort = new AbortController();
    current = abort;
    setPlaying(request.key);
    let started = false;
    try {
      const spoken = await digestOf(request.key, request.text, request.store).catch(() => request.text);
      if (abort.signal.aborted) return;
      const voice = deps.getSetting?.("tts.voice");
      const response = await deps.client.ttsSpeakStream(
        spoken,
        typeof voice === "string" && voice && voice !== "default" ? voice : undefined,
        { signal: abort.signal },
      );
      if (!response.body) throw new Error("no audio");
      context ??= deps.audioContext?.() ?? new AudioContext();
      await context.resume();
      const { endsAt } = await playSpeech(response.body, context, abort.signal, () => (started = true));
      const ctx = context;
      const left = Math.max(0, endsAt - ctx.currentTime);
      deps.clock.setTimeout(() => current === abort && stop(), left * 1000);
    } catch (error) {
      if (abort.signal.aborted) return;
      if (started) deps.toast?.(error instanceof Error ? error.message : String(error), "error");
      if (current === abort) stop();
    }
  }

  return { playing, toggle, stop, digestOf, digests };
}
