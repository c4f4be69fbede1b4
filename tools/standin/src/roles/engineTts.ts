import { HttpError, type Reply } from "../service.js";
import { type AgentRoute, type Json, objectBody, ok, text } from "./engineAgentKit.js";
import { pcm16Wav } from "../wav.js";

// The auxiliary model's completions and the voice: a "ttsDigest" condenses what it is given into a
// few sentences; speech streams as lines, each "data:" line carrying one self-contained WAV chunk
// per sentence (or an `error`), so a client can play the first sentence while the rest arrive.
// A text holding "[tts-error]" fails after its first chunk; what was asked is kept for tests.

const SAMPLE_RATE = 16_000;
const SENTENCE = /[^。！？!?；;\n]+[。！？!?；;]?/g;

/** A WAV of a quiet tone, `ms` long: enough for an audio element or a decoder to play. */
export function toneWav(ms: number): Buffer {
  const samples = Math.max(1, Math.round((SAMPLE_RATE * ms) / 1000));
  return pcm16Wav(samples, SAMPLE_RATE, (i) => 800 * Math.sin((2 * Math.PI * 440 * i) / SAMPLE_RATE));
}

function plain(markdown: string): string {
  return markdown
    .replace(/```[\s\S]*?```/g, "")
    .replace(/[#>*_`|$\\[\]()!-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export function registerEngineTts(route: AgentRoute, otherTask?: (body: Json) => Reply | Promise<Reply>) {
  const asked: { digests: Json[]; speech: Json[] } = { digests: [], speech: [] };

  route("POST", "/agent/aux/complete", (req) => {
    const body = objectBody(req);
    if (typeof body.owner !== "string" || !body.owner.startsWith("aux_"))
      throw new HttpError(400, "owner required", "invalid_body");
    if (body.task !== "ttsDigest") return otherTask ? otherTask(body) : ok({ text: "。" });
    asked.digests.push(body);
    const source = plain(text(body, "user"));
    const sentences = source.match(SENTENCE) ?? [];
    return ok({ text: sentences.slice(-2).join("").trim() });
  });

  route("POST", "/agent/tts/stream", (req) => {
    const body = objectBody(req);
    const spoken = text(body, "text");
    asked.speech.push(body);
    const lines = (spoken.match(SENTENCE) ?? [spoken]).map((sentence, i) =>
      i === 1 && spoken.includes("[tts-error]")
        ? `data: ${JSON.stringify({ error: "voice service failed" })}`
        : `data: ${JSON.stringify({ audio_base64: toneWav(60 + [...sentence].length * 20).toString("base64") })}`,
    );
    return { status: 200, bytes: Buffer.from(`${lines.join("\n")}\n`), contentType: "text/event-stream" };
  });

  return asked;
}
