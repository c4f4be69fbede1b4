import { createRoot } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { type FakeClock, createFakeClock } from "../../test-support/fakeClock";
import type { Capture } from "./capture";
import type { MicErrorKey } from "./micErrors";
import { createVoiceInput } from "./voiceInput";

const RATE = 48_000;
const quarter = (amplitude: number) =>
  Float32Array.from({ length: RATE / 4 }, (_, i) => (i % 2 ? amplitude : -amplitude));
const SPEECH = quarter(0.2);
const QUIET = quarter(0);

/** A microphone the test feeds; it opens when the test says so, or at once. */
function fakeMicrophone() {
  const mic = {
    feed: (_block: Float32Array) => {},
    opened: 0,
    stopped: 0,
    cancelled: 0,
    /** Blocks the worklet still holds, handed over by stop(); undefined: stop() never answers. */
    held: [] as Float32Array[] | undefined,
    failWith: undefined as unknown,
    gate: undefined as Promise<void> | undefined,
  };
  const open = async (onBlock: (samples: Float32Array, sampleRate: number) => void): Promise<Capture> => {
    await mic.gate;
    if (mic.failWith) throw mic.failWith;
    mic.opened++;
    let live = true;
    mic.feed = (block) => live && onBlock(block, RATE);
    return {
      stop: () => {
        mic.stopped++;
        if (!mic.held) return new Promise(() => {});
        for (const block of mic.held) mic.feed(block);
        return Promise.resolve();
      },
      cancel: () => {
        mic.cancelled++;
        live = false;
      },
    };
  };
  return { mic, open };
}

interface Asked {
  seconds: number;
  rate: number;
  answer(text: string): void;
  fail(): void;
}

let dispose: (() => void) | undefined;
afterEach(() => dispose?.());

function setup() {
  const clock: FakeClock = createFakeClock();
  const { mic, open } = fakeMicrophone();
  const asked: Asked[] = [];
  const texts: string[] = [];
  const errors: MicErrorKey[] = [];
  const input = createRoot((d) => {
    dispose = d;
    return createVoiceInput({
      openCapture: open,
      clock,
      onText: (text) => texts.push(text),
      onError: (key) => errors.push(key),
      transcribe: async (wav) => {
        const view = new DataView(await wav.arrayBuffer());
        return new Promise<string>((answer, fail) =>
          asked.push({
            seconds: view.getUint32(40, true) / 2 / view.getUint32(24, true),
            rate: view.getUint32(24, true),
            answer,
            fail: () => fail(new Error("asr down")),
          }),
        );
      },
    });
  });
  return { clock, mic, asked, texts, errors, input };
}

/** Feeds quarter-second blocks, moving the clock with them. */
async function speak(ctx: { clock: FakeClock; mic: { feed(b: Float32Array): void } }, pattern: string) {
  for (const c of pattern) {
    ctx.mic.feed(c === "S" ? SPEECH : QUIET);
    await ctx.clock.advance(250);
  }
}

async function held(ctx: ReturnType<typeof setup>, pattern: string) {
  ctx.input.press();
  await ctx.clock.settle();
  await speak(ctx, pattern);
}

describe("hold to talk", () => {
  it("transcribes each utterance while recording goes on, the last one on release, texts in spoken order", async () => {
    const ctx = setup();
    await held(ctx, "SSS___");
    expect(ctx.input.recording()).toBe(true);
    await ctx.clock.settle();
    // 750 ms of speech and 750 ms of quiet, sent as 16 kHz while the microphone stays open.
    expect(ctx.asked.map((a) => [a.seconds, a.rate])).toEqual([[1.5, 16_000]]);
    await speak(ctx, "SS");
    ctx.mic.held = [quarter(0.2).subarray(0, RATE / 10)];
    ctx.input.release();
    await ctx.clock.settle();
    // The release sends the rest, including what the worklet still held.
    expect(ctx.asked.map((a) => a.seconds)).toEqual([1.5, 0.6]);
    expect(ctx.input.recording()).toBe(false);
    expect(ctx.input.transcribing()).toBe(true);
    ctx.asked[1].answer("second");
    await ctx.clock.settle();
    expect(ctx.texts).toEqual([]);
    ctx.asked[0].answer("  first ");
    await ctx.clock.settle();
    expect(ctx.texts).toEqual(["first", "second"]);
    expect(ctx.input.transcribing()).toBe(false);
    expect(ctx.mic.cancelled).toBe(1);
  });

  it("drops a hold shorter than 400 ms without asking for a transcription", async () => {
    const ctx = setup();
    ctx.input.press();
    await ctx.clock.settle();
    ctx.mic.feed(SPEECH);
    await ctx.clock.advance(399);
    ctx.input.release();
    await ctx.clock.settle();
    expect([ctx.mic.stopped, ctx.mic.cancelled, ctx.asked.length]).toEqual([0, 1, 0]);
  });

  it("skips an empty answer and a failed one, keeping the order of the rest", async () => {
    const ctx = setup();
    await held(ctx, "SSS___SSS___SSS___");
    await ctx.clock.settle();
    expect(ctx.asked).toHaveLength(3);
    ctx.asked[0].fail();
    ctx.asked[1].answer(" ");
    ctx.asked[2].answer("third");
    await ctx.clock.settle();
    expect(ctx.texts).toEqual(["third"]);
    expect(ctx.errors).toEqual([]);
  });

  it("sends nothing for a hold of quiet", async () => {
    const ctx = setup();
    await held(ctx, "________");
    ctx.input.release();
    await ctx.clock.settle();
    expect(ctx.asked).toEqual([]);
    expect(ctx.mic.stopped).toBe(1);
  });

  it("shows the level of the latest block, and nothing once released", async () => {
    const ctx = setup();
    await held(ctx, "S");
    expect(ctx.input.level()).toBeCloseTo(0.6);
    await speak(ctx, "_");
    expect(ctx.input.level()).toBe(0);
    ctx.mic.feed(quarter(0.5));
    expect(ctx.input.level()).toBe(1);
    ctx.input.release();
    expect(ctx.input.level()).toBe(0);
  });

  it("does not wait for ever on a worklet that never hands over its last block", async () => {
    const ctx = setup();
    await held(ctx, "SSSS");
    ctx.mic.held = undefined;
    ctx.input.release();
    await ctx.clock.settle();
    expect(ctx.asked).toEqual([]);
    await ctx.clock.advance(1_000);
    expect(ctx.asked.map((a) => a.seconds)).toEqual([1]);
    expect(ctx.mic.cancelled).toBe(1);
  });
});

describe("opening the microphone", () => {
  it("reports why it could not be opened and stops recording", async () => {
    const ctx = setup();
    ctx.mic.failWith = new DOMException("no", "NotAllowedError");
    ctx.input.press();
    expect(ctx.input.recording()).toBe(true);
    await ctx.clock.settle();
    expect(ctx.errors).toEqual(["session.micDenied"]);
    expect(ctx.input.recording()).toBe(false);
    // The next press tries again.
    ctx.mic.failWith = undefined;
    ctx.input.press();
    await ctx.clock.settle();
    expect(ctx.mic.opened).toBe(1);
  });

  it.each([
    ["a click", 100, { stopped: 0, cancelled: 1 }],
    ["a hold", 600, { stopped: 1, cancelled: 1 }],
  ])("ends %s released while the microphone was still opening", async (_name, ms, ended) => {
    const ctx = setup();
    let open!: () => void;
    ctx.mic.gate = new Promise((resolve) => (open = resolve));
    ctx.input.press();
    await ctx.clock.advance(ms);
    ctx.input.release();
    expect(ctx.input.recording()).toBe(false);
    open();
    await ctx.clock.settle();
    expect({ stopped: ctx.mic.stopped, cancelled: ctx.mic.cancelled }).toEqual(ended);
  });

  it("lets go of the microphone and drops answers still to come when disposed", async () => {
    const ctx = setup();
    await held(ctx, "SSS___S");
    await ctx.clock.settle();
    ctx.input.dispose();
    expect(ctx.mic.cancelled).toBe(1);
    ctx.asked[0].answer("late");
    await ctx.clock.settle();
    expect(ctx.texts).toEqual([]);
  });
});
