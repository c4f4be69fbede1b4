// WAV files for the voice roles and their tests: a 44-byte RIFF header in front of PCM data.

export interface WavFormat {
  rate: number;
  channels: number;
  bits: number;
  /** 1 is integer PCM; anything else lets a test offer a format the recogniser must refuse. */
  format: number;
}

const MONO_PCM16: WavFormat = { rate: 16_000, channels: 1, bits: 16, format: 1 };

/** `data` (interleaved samples) wrapped as a WAV file of `format`. */
export function wavFile(data: Buffer, format: Partial<WavFormat> = {}): Buffer {
  const { rate, channels, bits, format: code } = { ...MONO_PCM16, ...format };
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(code, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE((rate * channels * bits) / 8, 28);
  header.writeUInt16LE((channels * bits) / 8, 32);
  header.writeUInt16LE(bits, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A mono 16-bit WAV of `count` samples at `rate`, each `sample(i)` (already in the 16-bit range). */
export function pcm16Wav(count: number, rate: number, sample: (i: number) => number): Buffer {
  const data = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i++) data.writeInt16LE(Math.round(sample(i)), i * 2);
  return wavFile(data, { rate });
}
