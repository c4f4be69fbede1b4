// Test-only page: the session composer built from web/src with the page's engine client, talking
// to the stand-in engine, with the session actions recorded instead of run. Never part of the
// shipped interface.
import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { Composer } from "../../../../web/src/composer/Composer";
import { ComposerProvider, type ComposerPrompt, createComposerStore } from "../../../../web/src/composer/composerStore";
import { webDraftStorage } from "../../../../web/src/composer/drafts";
import { agentBaseUrl } from "../../../../web/src/native/runtime";
import { removeKey, webStorage } from "../../../../web/src/native/storage";
import { agentApi } from "../../../../web/src/services/agent";
import { systemClock } from "../../../../web/src/shared/clock";
import { ToastHost, showToast, toasts } from "../../../../web/src/ui/toast";
import { VoiceProvider, createVoiceStore } from "../../../../web/src/composer/voice/voiceStore";

declare global {
  interface Window {
    __composerHarness: {
      sent: ComposerPrompt[];
      actions: Array<[string, string]>;
      toasts(): string[];
    };
  }
}

const sent: ComposerPrompt[] = [];
const actions: Array<[string, string]> = [];
const store = createRoot(() =>
  createComposerStore({
    client: agentApi,
    clock: systemClock,
    storage: { ...webStorage, removeKey: (key) => removeKey(key) },
    drafts: webDraftStorage,
    toast: showToast,
    navigate: () => undefined,
    engineUrl: agentBaseUrl,
  }),
);

const voice = createVoiceStore({ client: agentApi, clock: systemClock, toast: showToast });

render(
  () => (
    <VoiceProvider value={voice}>
      <ComposerProvider value={store}>
        <Composer
          place="session"
          draftPlace={{ kind: "session", sessionId: "harness" }}
          historyScope="/w/harness"
          sending={false}
          send={async (prompt) => (sent.push(prompt), true)}
          runAction={(action, argument) => void actions.push([action, argument])}
        />
        <ToastHost />
      </ComposerProvider>
    </VoiceProvider>
  ),
  document.getElementById("root")!,
);

window.__composerHarness = { sent, actions, toasts: () => toasts().map((toast) => toast.text) };
