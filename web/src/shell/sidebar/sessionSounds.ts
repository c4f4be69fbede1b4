// The two short chimes of session notices, made with one audio context for the whole page (a page
// may only hold a few, and making one per chime would soon run out).

export type ChimeKind = "info" | "error";

interface Tone {
  hz: number;
  at: number;
  seconds: number;
}

export const CHIMES: Record<ChimeKind, Tone[]> = {
  info: [
    { hz: 659.3, at: 0, seconds: 0.14 },
    { hz: 987.8, at: 0.1, seconds: 0.22 },
  ],
  error: [
    { hz: 392, at: 0, seconds: 0.22 },
    { hz: 261.6, at: 0.16, seconds: 0.3 },
  ],
};

const PEAK_GAIN = 0.12;
const ATTACK_SECONDS = 0.012;

export function createChimes(makeContext: () => AudioContext = () => new AudioContext()) {
  let context: AudioContext | null = null;
  return function play(kind: ChimeKind): void {
    context ??= makeContext();
    const ctx = context;
    void ctx.resume?.().catch(() => undefined);
    const start = ctx.currentTime;
    for (const tone of CHIMES[kind]) {
      const oscillator = ctx.createOscillator();
      const gain = ctx.createGain();
      oscillator.type = "sine";
      oscillator.frequency.value = tone.hz;
      const from = start + tone.at;
      gain.gain.setValueAtTime(0, from);
      gain.gain.linearRampToValueAtTime(PEAK_GAIN, from + ATTACK_SECONDS);
      gain.gain.exponentialRampToValueAtTime(0.0001, from + tone.seconds);
      oscillator.connect(gain).connect(ctx.destination);
      oscillator.start(from);
      oscillator.stop(from + tone.seconds);
    }
  };
}
