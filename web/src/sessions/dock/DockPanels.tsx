import { For, Show } from "solid-js";
import { t } from "../../i18n";
import type { SessionActions } from "../actions/sessionActions";
import type { SessionStore } from "../sessionStore";

// The dock's queue and loop panels. The queue lists the prompts this window holds (insert now, or
// remove with a second click) and those the engine queued (withdraw, or send the follow-ups now).

export function QueuePanel(props: { store: SessionStore; actions: SessionActions }) {
  const engine = () => props.store.queue();
  return (
    <div class="vask-dock-panel" role="dialog" aria-label={t("session.dock.queueTitle")}>
      <ul>
        <For each={props.actions.held()}>
          {(item) => (
            <li data-queue="held">
              <span class="vask-queue-tag">{t("session.queue.held")}</span>
              <span class="vask-queue-text">{item.text}</span>
              <button
                type="button"
                title={t("session.queue.insertTip")}
                onClick={() => void props.actions.insertHeld(item.id)}
              >
                ⤴
              </button>
              <button
                type="button"
                class="vask-queue-remove"
                title={t("session.queue.removeTip")}
                onClick={() => props.actions.removeHeld(item.id)}
              >
                {props.actions.removeArmed() === item.id ? t("session.queue.removeConfirm") : "✕"}
              </button>
            </li>
          )}
        </For>
        <For each={engine().items}>
          {(item) => (
            <li data-queue={item.queue}>
              <Show when={item.queue === "followUp"}>
                <span class="vask-queue-tag">{t("session.queue.followUp")}</span>
              </Show>
              <span class="vask-queue-text">{item.text}</span>
              <button
                type="button"
                title={t("session.queue.recallTip")}
                onClick={() => void props.actions.recallQueued(item.messageId)}
              >
                ↩
              </button>
            </li>
          )}
        </For>
      </ul>
      <Show when={engine().followUp > 0}>
        <button type="button" class="vask-queue-drain" onClick={() => void props.actions.drainNow()}>
          {t("session.queue.drainNow")}
        </button>
      </Show>
    </div>
  );
}

export function LoopPanel(props: { actions: SessionActions }) {
  const loop = () => props.actions.loop();
  return (
    <div class="vask-dock-panel" role="dialog" aria-label={t("loop.panel.title")}>
      <div class="vask-loop-label">{props.actions.loopLabel()}</div>
      <Show when={loop().prompt}>
        <label class="vask-loop-prompt">
          {t("loop.panel.promptLabel")}
          <span>{loop().prompt}</span>
        </label>
      </Show>
      <Show when={loop().phase === "running"}>
        <button type="button" onClick={() => props.actions.loopCommand("pause")}>
          {t("loop.panel.pause")}
        </button>
      </Show>
      <Show when={loop().phase === "paused"}>
        <button type="button" onClick={() => props.actions.loopCommand("resume")}>
          {t("loop.panel.resume")}
        </button>
      </Show>
      <button type="button" onClick={() => props.actions.closeLoop()}>
        {t("loop.panel.close")}
      </button>
    </div>
  );
}
