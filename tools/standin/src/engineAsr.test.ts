import assert from "node:assert/strict";
import { test } from "node:test";
import { startEngine } from "./engineTestKit.js";
import { type WavFormat, wavFile } from "./wav.js";

function wav(seconds: number, fields: Partial<WavFormat> = {}) {
  const { rate = 16_000, channels = 1, bits = 16 } = fields;
  return wavFile(Buffer.alloc(Math.round(seconds * rate) * channels * (bits / 8)), fields);
}

test("the recogniser answers a 16 kHz mono 16-bit WAV with its length and refuses anything else", async () => {
  const { base } = await startEngine();
  const post = async (body: Buffer, type = "audio/wav") => {
    const r = await fetch(`${base}/agent/asr`, {
      method: "POST",
      headers: { "content-type": type },
      body: new Uint8Array(body),
    });
    return { status: r.status, body: (await r.json()) as Record<string, any> };
  };
  assert.deepEqual(await post(wav(1.25)), { status: 200, body: { text: "语音 1.3 秒" } });
  // A chunk it does not know is stepped over.
  const listed = wav(0.5);
  const extra = Buffer.concat([Buffer.from("LIST"), Buffer.from([3, 0, 0, 0, 1, 2, 3, 0])]);
  const withList = Buffer.concat([listed.subarray(0, 36), extra, listed.subarray(36)]);
  withList.writeUInt32LE(withList.length - 8, 4);
  assert.deepEqual((await post(withList)).body, { text: "语音 0.5 秒" });

  const truncated = wav(1).subarray(0, 1000);
  const lying = wav(1);
  lying.writeUInt32LE(2, 40);
  lying.writeUInt32LE(lying.length - 8, 4);
  for (const [name, body, type] of [
    ["44.1 kHz", wav(1, { rate: 44_100 }), "audio/wav"],
    ["stereo", wav(1, { channels: 2 }), "audio/wav"],
    ["8-bit", wav(1, { bits: 8 }), "audio/wav"],
    ["float samples", wav(1, { format: 3, bits: 32 }), "audio/wav"],
    ["cut short", truncated, "audio/wav"],
    ["data shorter than the body", lying, "audio/wav"],
    ["not WAV at all", Buffer.from("ID3\u0004 some mp3"), "audio/wav"],
    ["sent as something else", wav(1), "application/octet-stream"],
  ] as const) {
    const answer = await post(body, type);
    assert.equal(answer.status, 400, name);
    assert.equal(answer.body.error?.code ?? answer.body.error, "asr.bad_audio", name);
  }
});
