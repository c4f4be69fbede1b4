// Runs on the audio rendering thread: mixes the microphone's channels to one and hands the page a
// block every quarter second. The page gets raw samples rather than recorder output because a
// recorder's chunks are in whatever container the engine likes and need not decode one by one.
import { BLOCK_SECONDS, CAPTURE_PROCESSOR, FLUSH, FLUSHED } from "./captureProtocol";

// The audio worklet scope's own globals (not in the DOM library's types).
declare const sampleRate: number;
declare function registerProcessor(name: string, processor: new () => WorkletProcessor): void;
declare const AudioWorkletProcessor: new () => { readonly port: MessagePort };
interface WorkletProcessor {
  process(inputs: Float32Array[][]): boolean;
}

class CaptureProcessor extends AudioWorkletProcessor implements WorkletProcessor {
  private block = new Float32Array(Math.round(sampleRate * BLOCK_SECONDS));
  private filled = 0;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data !== FLUSH) return;
      this.handOver();
      this.port.postMessage(FLUSHED);
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const channels = inputs[0] ?? [];
    const frames = channels[0]?.length ?? 0;
    for (let i = 0; i < frames; i++) {
      let sum = 0;
      for (const channel of channels) sum += channel[i];
      this.block[this.filled++] = sum / channels.length;
      if (this.filled === this.block.length) this.handOver();
    }
    return true;
  }

  private handOver() {
    if (this.filled === 0) return;
    const samples = this.block.slice(0, this.filled);
    this.filled = 0;
    this.port.postMessage(samples, [samples.buffer]);
  }
}

registerProcessor(CAPTURE_PROCESSOR, CaptureProcessor);
