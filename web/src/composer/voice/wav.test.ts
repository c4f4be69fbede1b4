import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { encodeWav, resample } from "./wav";

const samples = fc.float32Array({ noNaN: true, maxLength: 2_000 });
const rates = fc.constantFrom(8_000, 16_000, 22_050, 44_100, 48_000, 96_000);

describe("WAV encoding", () => {
  it("writes a 16-bit mono PCM header whose sizes match the samples, and the samples themselves", () => {
    fc.assert(
      fc.property(samples, rates, (input, rate) => {
        const bytes = encodeWav(input, rate);
        const view = new DataView(bytes.buffer);
        const ascii = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
        expect(bytes.length).toBe(44 + input.length * 2);
        expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
        expect(view.getUint32(4, true)).toBe(bytes.length - 8);
        expect(view.getUint32(16, true)).toBe(16);
        expect(view.getUint16(20, true)).toBe(1);
        expect(view.getUint16(22, true)).toBe(1);
        expect(view.getUint32(24, true)).toBe(rate);
        expect(view.getUint32(28, true)).toBe(rate * 2);
        expect(view.getUint16(32, true)).toBe(2);
        expect(view.getUint16(34, true)).toBe(16);
        expect(view.getUint32(40, true)).toBe(input.length * 2);
        input.forEach((s, i) => {
          const clipped = Math.max(-1, Math.min(1, s));
          expect(Math.abs(view.getInt16(44 + i * 2, true) / 0x8000 - clipped)).toBeLessThan(1 / 0x4000);
        });
      }),
    );
  });

  it("keeps full scale at both ends without wrapping round", () => {
    const view = new DataView(encodeWav(Float32Array.of(1, -1, 2, -2)).buffer);
    expect([0, 1, 2, 3].map((i) => view.getInt16(44 + i * 2, true))).toEqual([32767, -32768, 32767, -32768]);
  });
});

describe("resampling", () => {
  it("gives the length of the same time at the new rate, within the input's range", () => {
    fc.assert(
      fc.property(
        fc.float32Array({ min: -1, max: 1, noNaN: true, maxLength: 2_000 }),
        rates,
        rates,
        (input, from, to) => {
          const output = resample(input, from, to);
          expect(output.length).toBe(Math.round((input.length * to) / from));
          const low = Math.min(...input);
          const high = Math.max(...input);
          for (const s of output) {
            expect(s).toBeGreaterThanOrEqual(low - 1e-6);
            expect(s).toBeLessThanOrEqual(high + 1e-6);
          }
        },
      ),
    );
  });

  it("keeps a tone's pitch when going down to 16 kHz", () => {
    const tone = Float32Array.from({ length: 48_000 }, (_, i) => Math.sin((2 * Math.PI * 440 * i) / 48_000));
    const output = resample(tone, 48_000);
    let crossings = 0;
    for (let i = 1; i < output.length; i++) if (output[i - 1] < 0 !== output[i] < 0) crossings++;
    // A 440 Hz tone crosses zero 880 times a second.
    expect(Math.abs(crossings - 880)).toBeLessThanOrEqual(2);
  });
});
