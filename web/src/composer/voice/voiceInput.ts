// Hold to talk: one press records until release, cutting the speech into utterances that are
// transcribed while the user goes on; their texts arrive in the order they were spoken.
import { type Accessor, createSignal } from "solid-js";
import type { Clock } from "../../shared/clock";
import type { Capture, OpenCapture } from "./capture";
import { type MicErrorKey, micErrorKey } from "./micErrors";
import { type Segmenter, createSegmenter, meterLevel } from "./segmenter";
import { ASR_SAMPLE_RATE, encodeWav, resample } from "./wav";

/** A hold shorter than this was a click, not speech. */
export const SHORTEST_HOLD_MS = 400;
/** How long the worklet may take to hand over its last part block. */
const FLUSH_PATIENCE_MS = 1_000;

export interface VoiceInputDeps {
  openCapture: OpenCapture;
  /** The recogniser's text for a WAV file. */
  transcribe(wav: Blob, signal: AbortSignal): Promise<string>;
  clock: Clock;
  onText(text: string): void;
  onError(key: MicErrorKey): void;
}

export interface VoiceInput {
  recording: Accessor<boolean>;
  /** min(1, 3 × RMS) of the latest block; 0 when not recording. */
  level: Accessor<number>;
  /** Utterances sent and not yet answered. */
  transcribing: Accessor<boolean>;
  press(): void;
  release(): void;
  /** Lets go of the microphone and drops every answer still to come. */
  dispose(): void;
}

/** One press of the button, from the press to the last utterance handed over. */
interface Hold {
  pressedAt: number;
  released: boolean;
  capture?: Capture;
  segmenter?: Segmenter;
}

export function createVoiceInput(deps: VoiceInputDeps): VoiceInput {
  const [recording, setRecording] = createSignal(false);
  const [level, setLevel] = createSignal(0);
  const [pending, setPending] = createSignal(0);
  const disposed = new AbortController();
  let hold: Hold | undefined;
  // Each utterance's text waits for the one before it.
  let delivered: Promise<void> = Promise.resolve();

  const transcribe = (samples: Float32Array, sampleRate: number) => {
    const wav = new Blob([encodeWav(resample(samples, sampleRate), ASR_SAMPLE_RATE)], { type: "audio/wav" });
    setPending((n) => n + 1);
    // A failed utterance is lost quietly; the typed text stays as it is.
    const answer = deps.transcribe(wav, disposed.signal).catch(() => "");
    delivered = delivered
      .then(async () => {
        const text = (await answer).trim();
        if (text && !disposed.signal.aborted) deps.onText(text);
      })
      .finally(() => setPending((n) => n - 1));
  };

  const take = (current: Hold, block: Float32Array, sampleRate: number) => {
    current.segmenter ??= createSegmenter(sampleRate);
    if (hold === current) setLevel(meterLevel(block));
    const utterance = current.segmenter.push(block);
    if (utterance && !disposed.signal.aborted) transcribe(utterance, sampleRate);
  };

  // After the release, with the microphone open: a click is dropped, a hold's last words are sent.
  const finish = async (current: Hold, capture: Capture) => {
    if (deps.clock.now() - current.pressedAt < SHORTEST_HOLD_MS) return capture.cancel();
    let timer: unknown;
    await Promise.race([
      capture.stop(),
      new Promise<void>((resolve) => (timer = deps.clock.setTimeout(resolve, FLUSH_PATIENCE_MS))),
    ]);
    deps.clock.clearTimeout(timer);
    capture.cancel();
    const segmenter = current.segmenter;
    const last = segmenter?.finish();
    if (last && segmenter && !disposed.signal.aborted) transcribe(last, segmenter.sampleRate);
  };

  const endRecording = () => {
    hold = undefined;
    setRecording(false);
    setLevel(0);
  };

  const press = async () => {
    if (hold || disposed.signal.aborted) return;
    const current: Hold = { pressedAt: deps.clock.now(), released: false };
    hold = current;
    setRecording(true);
    try {
      current.capture = await deps.openCapture((block, sampleRate) => take(current, block, sampleRate));
    } catch (error) {
      if (hold === current) endRecording();
      if (!disposed.signal.aborted) deps.onError(micErrorKey(error));
      return;
    }
    if (disposed.signal.aborted) current.capture.cancel();
    else if (current.released) await finish(current, current.capture);
  };

  return {
    recording,
    level,
    transcribing: () => pending() > 0,
    press: () => void press(),
    release() {
      const current = hold;
      if (!current) return;
      current.released = true;
      endRecording();
      if (current.capture) void finish(current, current.capture);
    },
    dispose() {
      disposed.abort();
      hold?.capture?.cancel();
      endRecording();
    },
  };
}
