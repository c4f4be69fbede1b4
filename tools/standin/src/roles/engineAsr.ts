import { HttpError } from "../service.js";
import { type AgentRoute, ok } from "./engineAgentKit.js";

// The speech recogniser: it takes only what the real one takes (a RIFF/WAVE file of 16 kHz mono
// 16-bit PCM whose sizes agree with its length) and "recognises" how long the speech was, so a
// test can tell which utterance it sent and that its samples were counted at the right rate.

const RATE = 16_000;

/** The PCM data's length in bytes, or why the body is not the WAV the recogniser takes. */
function pcmLength(wav: Buffer): { bytes: number } | { error: string } {
  if (wav.length < 12 || wav.toString("latin1", 0, 4) !== "RIFF" || wav.toString("latin1", 8, 12) !== "WAVE")
    return { error: "not a RIFF/WAVE file" };
  if (wav.readUInt32LE(4) !== wav.length - 8) return { error: "the RIFF size does not match the body" };
  let format: Buffer | undefined;
  let data: number | undefined;
  // Every byte after the header belongs to a chunk with a readable name and a size that fits.
  let at = 12;
  while (at < wav.length) {
    const id = wav.toString("latin1", at, at + 4);
    if (at + 8 > wav.length || !/^[\x20-\x7e]{4}$/.test(id)) return { error: `unreadable chunk at byte ${at}` };
    const size = wav.readUInt32LE(at + 4);
    const body = at + 8;
    if (body + size > wav.length) return { error: `the "${id}" chunk runs past the end` };
    if (id === "fmt ") format = wav.subarray(body, body + size);
    if (id === "data") {
      if (!format || format.length < 16) return { error: "no format before the data" };
      data = size;
    }
    at = Math.min(wav.length, body + size + (size % 2));
  }
  if (!format || data === undefined) return { error: "no data chunk" };
  const [pcm, channels, rate, bytesPerSecond, align, bits] = [
    format.readUInt16LE(0),
    format.readUInt16LE(2),
    format.readUInt32LE(4),
    format.readUInt32LE(8),
    format.readUInt16LE(12),
    format.readUInt16LE(14),
  ];
  if (pcm !== 1 || channels !== 1 || rate !== RATE || bits !== 16 || align !== 2 || bytesPerSecond !== RATE * 2)
    return { error: `expected 16 kHz mono 16-bit PCM, got format ${pcm}, ${channels} ch, ${rate} Hz, ${bits} bit` };
  if (data % 2 !== 0) return { error: "the data ends inside a sample" };
  return { bytes: data };
}

export function registerEngineAsr(route: AgentRoute) {
  route("POST", "/agent/asr", (req) => {
    const type = String(req.headers["content-type"] ?? "")
      .split(";")[0]
      .trim();
    if (type !== "audio/wav")
      throw new HttpError(400, `expected Content-Type audio/wav, got ${type || "none"}`, "asr.bad_audio");
    const found = pcmLength(req.bytes);
    if ("error" in found) throw new HttpError(400, found.error, "asr.bad_audio");
    return ok({ text: `语音 ${(found.bytes / 2 / RATE).toFixed(1)} 秒` });
  });
}
