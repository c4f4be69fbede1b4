import FileText from "lucide-solid/icons/file-text";
import Square from "lucide-solid/icons/square";
import Volume2 from "lucide-solid/icons/volume-2";
import { Show } from "solid-js";
import { t } from "../../i18n";
import type { SessionStore } from "../../sessions/sessionStore";
import { useTranscript } from "../transcriptStore";
import type { createNarration } from "./narration";

/** Reads a reply aloud; on the reply being played it stops. */
export function SpeakButton(props: { store: SessionStore; messageId: string; partId: string; text: string }) {
  const transcript = useTranscript();
  const key = () => `${props.messageId}:${props.partId}`;
  return (
    <button
      type="button"
      class="vask-speak"
      data-playing={transcript.speech.playing() === key() ? "1" : "0"}
      title={t("session.ttsTip")}
      onClick={() => void transcript.speech.toggle({ key: key(), text: props.text, store: props.store })}
    >
      {transcript.speech.playing() === key() ? <Square size={14} /> : <Volume2 size={14} />}
    </button>
  );
}

/** The narration transcript of a reply: a button among the reply's actions and the text it opens. */
export function NarrationToggle(props: { narration: ReturnType<typeof createNarration> }) {
  return (
    <button
      type="button"
      class="vask-narration-toggle"
      aria-expanded={props.narration.open()}
      title={props.narration.open() ? t("session.ttsDigestCloseTip") : t("session.ttsDigestTip")}
      onClick={() => void props.narration.toggle()}
    >
      <FileText size={14} />
    </button>
  );
}

export function NarrationText(props: { narration: ReturnType<typeof createNarration> }) {
  const state = () => props.narration.state();
  return (
    <Show when={state().kind !== "closed"}>
      <div class="vask-narration" data-state={state().kind}>
        {(() => {
          const now = state();
          if (now.kind === "shown") return now.text;
          if (now.kind === "failed") return t("session.ttsDigestFailed");
          return "…";
        })()}
      </div>
    </Show>
  );
}
