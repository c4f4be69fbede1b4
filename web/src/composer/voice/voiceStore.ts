// The window's voice input: what every microphone button of the page records and transcribes
// through. Each button makes its own input, so each shows only its own recording.
import { createStoreContext } from "../../shared/storeContext";
import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import type { ToastLevel } from "../../ui/toast";
import { t } from "../../i18n";
import type { OpenCapture } from "./capture";
import { type VoiceInput, createVoiceInput } from "./voiceInput";

export interface VoiceClient {
  asrTranscribe(wav: Blob, opts?: { signal?: AbortSignal }): Promise<unknown>;
}

export interface VoiceStoreDeps {
  client: VoiceClient;
  clock: Clock;
  toast(text: string, level: ToastLevel): void;
  /** The microphone; the page's Web Audio capture, loaded on first use, when not given. */
  openCapture?: OpenCapture;
}

export interface VoiceStore {
  /** A hold-to-talk input whose recognised texts go to `onText`. */
  createInput(onText: (text: string) => void): VoiceInput;
}

const pageMicrophone: OpenCapture = async (onBlock) => (await import("./capture")).openMicrophone(onBlock);

export function createVoiceStore(deps: VoiceStoreDeps): VoiceStore {
  const transcribe = async (wav: Blob, signal: AbortSignal): Promise<string> => {
    const answer = await deps.client.asrTranscribe(wav, { signal });
    return isRecord(answer) && typeof answer.text === "string" ? answer.text : "";
  };
  return {
    createInput: (onText) =>
      createVoiceInput({
        openCapture: deps.openCapture ?? pageMicrophone,
        transcribe,
        clock: deps.clock,
        onText,
        onError: (key) => deps.toast(t(key), "warning"),
      }),
  };
}

export const [VoiceProvider, useVoice] = createStoreContext<VoiceStore>("useVoice");
