// The microphone through Web Audio: its stream feeds the capture worklet, which hands back mono
// float blocks at the device's own rate.
import { CAPTURE_PROCESSOR, FLUSH, FLUSHED } from "./captureProtocol";
import workletUrl from "./captureWorklet.ts?worker&url";

export interface Capture {
  /** Hands over what the worklet still holds, then lets go of the microphone. */
  stop(): Promise<void>;
  /** Lets go of the microphone at once; nothing more is handed over. */
  cancel(): void;
}

/** Opens the microphone; each block goes to `onBlock`, with its sample rate, until the capture stops. */
export type OpenCapture = (onBlock: (samples: Float32Array, sampleRate: number) => void) => Promise<Capture>;

export const openMicrophone: OpenCapture = async (onBlock) => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  const context = new AudioContext();
  let open = true;
  const release = () => {
    open = false;
    for (const track of stream.getTracks()) track.stop();
    void context.close().catch(() => {});
  };
  try {
    await context.audioWorklet.addModule(workletUrl);
    const source = context.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(context, CAPTURE_PROCESSOR, { numberOfOutputs: 1, outputChannelCount: [1] });
    // The graph is pulled from its destination: a silent path there keeps the worklet running
    // without playing the microphone back.
    const mute = new GainNode(context, { gain: 0 });
    source.connect(node).connect(mute).connect(context.destination);
    let flushed: (() => void) | undefined;
    node.port.onmessage = (event: MessageEvent) => {
      if (event.data === FLUSHED) flushed?.();
      else if (open && event.data instanceof Float32Array) onBlock(event.data, context.sampleRate);
    };
    await context.resume();
    return {
      async stop() {
        if (!open) return;
        await new Promise<void>((resolve) => {
          flushed = resolve;
          node.port.postMessage(FLUSH);
        });
        release();
      },
      cancel: () => {
        if (open) release();
      },
    };
  } catch (error) {
    release();
    throw error;
  }
};
