// Test-only page: the interface's microphone button built from web/src, recording through the
// page's real Web Audio capture and transcribing through the real engine client. It logs the
// texts handed over, the toasts and when each recording let go of the microphone. Never shipped.
import { render } from "solid-js/web";
import { VoiceButton } from "../../../../web/src/composer/voice/VoiceButton";
import { openMicrophone } from "../../../../web/src/composer/voice/capture";
import { VoiceProvider, createVoiceStore } from "../../../../web/src/composer/voice/voiceStore";
import { agentApi } from "../../../../web/src/services/agent";
import { systemClock } from "../../../../web/src/shared/clock";

const log = { texts: [] as string[], toasts: [] as string[], released: 0 };
declare global {
  interface Window {
    __voice: typeof log;
  }
}
window.__voice = log;

const store = createVoiceStore({
  client: agentApi,
  clock: systemClock,
  toast: (text) => log.toasts.push(text),
  openCapture: async (onBlock) => {
    const capture = await openMicrophone(onBlock);
    return {
      stop: () => capture.stop(),
      cancel: () => {
        capture.cancel();
        log.released++;
      },
    };
  },
});

render(
  () => (
    <VoiceProvider value={store}>
      <VoiceButton onText={(text) => log.texts.push(text)} />
    </VoiceProvider>
  ),
  document.body,
);
