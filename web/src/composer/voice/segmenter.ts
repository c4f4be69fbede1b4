// Cuts a hold of the microphone into utterances, so each can be transcribed while the user goes on
// talking. Durations are counted in samples, so the rules hold whatever size the blocks have.

export const SILENCE_RMS = 0.02;
const SPEECH_BEFORE_CUT_S = 0.6;
const SILENCE_TO_CUT_S = 0.7;
const SHORTEST_SEGMENT_S = 0.4;

export function rms(block: Float32Array): number {
  if (block.length === 0) return 0;
  let sum = 0;
  for (const s of block) sum += s * s;
  return Math.sqrt(sum / block.length);
}

/** What the level meter shows for a block. */
export const meterLevel = (block: Float32Array): number => Math.min(1, 3 * rms(block));

export interface Segmenter {
  readonly sampleRate: number;
  /** Takes the next block; gives the utterance it completes, if it completes one. */
  push(block: Float32Array): Float32Array | undefined;
  /** The rest, when it holds speech and is long enough to transcribe. */
  finish(): Float32Array | undefined;
}

export function createSegmenter(sampleRate: number): Segmenter {
  let blocks: Float32Array[] = [];
  let frames = 0;
  // From the first loud block to the end of the last one.
  let speech = 0;
  // Quiet frames since the last loud block.
  let silence = 0;

  const take = (): Float32Array | undefined => {
    const hadSpeech = speech > 0;
    const joined = new Float32Array(frames);
    let at = 0;
    for (const block of blocks) {
      joined.set(block, at);
      at += block.length;
    }
    blocks = [];
    frames = speech = silence = 0;
    return hadSpeech && joined.length >= SHORTEST_SEGMENT_S * sampleRate ? joined : undefined;
  };

  return {
    sampleRate,
    push(block) {
      if (rms(block) >= SILENCE_RMS) {
        speech += silence + block.length;
        silence = 0;
      } else if (speech > 0) {
        silence += block.length;
      } else {
        // Quiet before anyone speaks: only the block just before the speech is kept, for its onset.
        blocks = [];
        frames = 0;
      }
      blocks.push(block);
      frames += block.length;
      if (speech >= SPEECH_BEFORE_CUT_S * sampleRate && silence >= SILENCE_TO_CUT_S * sampleRate) return take();
      return undefined;
    },
    finish: take,
  };
}
