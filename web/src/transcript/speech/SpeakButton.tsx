import Square from "lucide-solid/icons/square";
import Volume2 from "lucide-solid/icons/volume-2";
import { t } from "../../i18n";
import type { SessionStore } from "../../sessions/sessionStore";
import { useTranscript } from "../transcriptStore";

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
