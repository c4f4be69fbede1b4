// Speech as the engine streams it: lines of text, those starting "data:" carrying JSON with either an
// `error` or one self-contained audio chunk (`audio_base64`). Each chunk is decoded on its own and
// scheduled right after the previous one, never sooner than 30 ms from now, so playback starts with
// the first chunk and has no gaps while the rest arrive.

export const SCHEDULE_AHEAD_S = 0.03;

export interface SpeechChunk {
  audio?: Uint8Array;
  error?: string;
}

/** The "data:" lines of a speech stream, as they arrive. */
export async function* speechChunks(body: ReadableStream<Uint8Array>): AsyncGenerator<SpeechChunk> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffered = "";
  const parse = (line: string): SpeechChunk | null => {
    if (!line.startsWith("data:")) return null;
    const payload = line.slice(5).trim();
    if (!payload || payload === "[DONE]") return null;
    const value = JSON.parse(payload) as { error?: unknown; audio_base64?: unknown };
    if (value.error) return { error: typeof value.error === "string" ? value.error : JSON.stringify(value.error) };
    if (typeof value.audio_base64 !== "string") return null;
    return { audio: Uint8Array.from(atob(value.audio_base64), (c) => c.charCodeAt(0)) };
  };
  for (;;) {
    const { done, value } = await reader.read();
    buffered += decoder.decode(value ?? new Uint8Array(), { stream: !done });
    const lines = buffered.split("\n");
    buffered = done ? "" : lines.pop()!;
    for (const line of lines) {
      const chunk = parse(line.replace(/\r$/, ""));
      if (chunk) yield chunk;
    }
    if (done) return;
  }
}

/** Plays a speech stream; resolves when the last chunk has been scheduled. */
export async function playSpeech(
  body: ReadableStream<Uint8Array>,
  context: BaseAudioContext & { currentTime: number; destination: AudioNode },
  signal: AbortSignal,
  onStarted?: () => void,
): Promise<{ sources: AudioBufferSourceNode[]; endsAt: number }> {
  const sources: AudioBufferSourceNode[] = [];
  let next = 0;
  signal.addEventListener("abort", () => sources.forEach((s) => s.stop()), { once: true });
  for await (const chunk of speechChunks(body)) {
    if (signal.aborted) break;
    if (chunk.error) throw new Error(chunk.error);
    const bytes = chunk.audio!;
    const buffer = await context.decodeAudioData(
      bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
    );
    if (signal.aborted) break;
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const at = Math.max(next, context.currentTime + SCHEDULE_AHEAD_S);
    source.start(at);
    next = at + buffer.duration;
    if (!sources.length) onStarted?.();
    sources.push(source);
  }
  return { sources, endsAt: next };
}
