import { Show } from "solid-js";
import { t } from "../i18n";
import { useTimers } from "./timersStore";
import "./timers.css";

/** Above the transcript of a session a timer started: which timer, its schedule and its run. */
export function TimerSessionCard(props: { sessionId: string }) {
  const timers = useTimers();
  return (
    <Show when={timers.timerSessionCard(props.sessionId)}>
      {(card) => (
        <div class="vask-timer-session-card" data-timer-id={card().timerId}>
          {t("timer.session.card", {
            name: card().name,
            schedule: card().scheduleText,
            n: card().runNumber,
            id: card().timerId,
          })}
        </div>
      )}
    </Show>
  );
}
