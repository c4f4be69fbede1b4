import LoaderCircle from "lucide-solid/icons/loader-circle";
import Mic from "lucide-solid/icons/mic";
import { Show, onCleanup } from "solid-js";
import { t } from "../../i18n";
import { useVoice } from "./voiceStore";
import "./voice.css";

const TALK_KEYS = new Set([" ", "Enter"]);

/**
 * Hold to talk: recording runs while the button is held (pointer or Space/Enter) and each
 * recognised utterance goes to `onText`. Pressing never takes the focus, so the caret stays
 * where the text is to go.
 */
export function VoiceButton(props: { onText(text: string): void; disabled?: boolean }) {
  const input = useVoice().createInput((text) => props.onText(text));
  onCleanup(() => input.dispose());

  // Some engines still deliver pointer events to a disabled button.
  const press = () => {
    if (!props.disabled) input.press();
  };
  const tip = () =>
    input.recording()
      ? t("session.micStopTip")
      : input.transcribing()
        ? t("session.micTranscribing")
        : t("session.micTip");

  return (
    <button
      type="button"
      class="vask-voice"
      classList={{ "vask-voice--recording": input.recording() }}
      title={tip()}
      aria-label={tip()}
      aria-pressed={input.recording()}
      aria-busy={input.transcribing()}
      disabled={props.disabled}
      onMouseDown={(event) => event.preventDefault()}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.currentTarget.setPointerCapture?.(event.pointerId);
        press();
      }}
      onPointerUp={() => input.release()}
      onPointerCancel={() => input.release()}
      onLostPointerCapture={() => input.release()}
      onKeyDown={(event) => {
        if (!TALK_KEYS.has(event.key)) return;
        event.preventDefault();
        if (!event.repeat) press();
      }}
      onKeyUp={(event) => {
        if (TALK_KEYS.has(event.key)) input.release();
      }}
      onBlur={() => input.release()}
    >
      <Show when={input.transcribing() && !input.recording()} fallback={<Mic size={16} aria-hidden="true" />}>
        <LoaderCircle class="vask-voice-busy" size={16} aria-hidden="true" />
      </Show>
      <span class="vask-voice-level" style={{ transform: `scaleY(${input.level()})` }} aria-hidden="true" />
    </button>
  );
}
