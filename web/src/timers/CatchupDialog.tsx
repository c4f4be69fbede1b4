import { For, Show, createUniqueId } from "solid-js";
import { Portal } from "solid-js/web";
import { language, t } from "../i18n";
import { relativeTime } from "../shell/sidebar/rowText";
import { scheduleKindLabel } from "./timerRules";
import { useTimers } from "./timersStore";
import "./timers.css";

/**
 * The timers that fell due while no window was open, each to run now or skip. It stays while any
 * is left: running one costs tokens, so the choice is the user's, not a dismissal's.
 */
export function CatchupDialog() {
  const timers = useTimers();
  const titleId = createUniqueId();
  return (
    <Show when={timers.catchupQueue().length > 0}>
      <Portal mount={document.body}>
        <div class="vask-dialog-overlay">
          <div class="vask-dialog vask-timer-catchup" role="dialog" aria-modal="true" aria-labelledby={titleId}>
            <h2 id={titleId} class="vask-dialog-title">
              {t("timer.catchup.title", { count: timers.catchupQueue().length })}
            </h2>
            <ul class="vask-timer-catchup-list">
              <For each={timers.catchupQueue()}>
                {(timer) => (
                  <li class="vask-timer-catchup-item" data-timer-id={timer.id}>
                    <div class="vask-timer-catchup-text">
                      <span class="vask-timer-catchup-name">{timer.name}</span>
                      <span class="vask-timer-catchup-meta">
                        {scheduleKindLabel(timer.schedule)} ·{" "}
                        {t("timer.catchup.dueAt", { time: relativeTime(timer.nextFireAt, timers.now(), language()) })}
                      </span>
                    </div>
                    <button type="button" class="vask-dialog-button" onClick={() => void timers.catchupSkip(timer)}>
                      {t("timer.catchup.skip")}
                    </button>
                    <button
                      type="button"
                      class="vask-dialog-button vask-dialog-button--primary"
                      onClick={() => void timers.catchupRun(timer)}
                    >
                      {t("timer.catchup.run")}
                    </button>
                  </li>
                )}
              </For>
            </ul>
            <p class="vask-dialog-message">{t("timer.catchup.hint")}</p>
            <div class="vask-dialog-actions">
              <button type="button" class="vask-dialog-button" onClick={() => void timers.catchupSkipAll()}>
                {t("timer.catchup.skipAll")}
              </button>
              <button
                type="button"
                class="vask-dialog-button vask-dialog-button--primary"
                onClick={() => void timers.catchupRunAll()}
              >
                {t("timer.catchup.runAll")}
              </button>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
