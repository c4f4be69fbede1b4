import { Match, Show, Switch, createEffect, onCleanup } from "solid-js";
import { activityText } from "./activityTexts";
import { useActivity } from "./activityStore";
import "./activity.css";

/**
 * The card above the home composer. `append` puts a prompt into the composer and says whether the
 * composer took it; a refused prompt is not recorded as tried.
 */
export function ActivityCard(props: {
  append(text: string): boolean;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}) {
  const activity = useActivity();
  const state = activity.state;

  function tryJourney(id: string): void {
    if (!activity.activate(id, (prompt) => props.append(prompt)))
      props.toast(activityText("home.activity.fillFailed"), "error");
  }

  function tryAttention(): void {
    const shown = state().currentAttention;
    if (!shown) return;
    if (props.append(shown.prompt)) activity.open(shown.item.id);
    else props.toast(activityText("home.activity.fillFailed"), "error");
  }

  let attentionCard: HTMLElement | undefined;
  // An item counts as seen once its card has been on screen for one frame; it is then not offered again.
  createEffect(() => {
    const shown = state().currentAttention;
    const owner = state().owner;
    const generation = state().generation;
    if (!shown || !owner) return;
    const frame = requestAnimationFrame(() => {
      if (attentionCard && isShown(attentionCard)) {
        activity.consume(shown.item.id, shown.item.revision, owner, generation);
      }
    });
    onCleanup(() => cancelAnimationFrame(frame));
  });

  const partial = () =>
    state().sourceErrors.some((name) => name === "sessions" || name === "messages" || name === "recommendations");

  return (
    <div class="vask-activity" data-phase={state().phase}>
      <Switch>
        <Match when={state().phase === "error"}>
          <div class="vask-activity-card" data-kind="error" role="alert">
            <span>{state().error}</span>
            <button type="button" onClick={() => activity.enter()}>
              {activityText("common.retry")}
            </button>
          </div>
        </Match>
        <Match when={state().phase === "journey" && state().currentJourney}>
          {(journey) => (
            <button
              type="button"
              class="vask-activity-card"
              data-kind="journey"
              data-journey={journey().id}
              title={journey().prompt}
              disabled={journey().clicked}
              onClick={() => tryJourney(journey().id)}
            >
              <span class="vask-activity-eyebrow">{activityText("home.activity.starterTitle")}</span>
              <strong class="vask-activity-label">{journey().label}</strong>
              <span class="vask-activity-tip">{journey().tip}</span>
            </button>
          )}
        </Match>
        <Match when={state().phase === "attention" && state().currentAttention}>
          {(shown) => (
            <div class="vask-activity-attention">
              <button
                type="button"
                ref={(element) => (attentionCard = element)}
                class="vask-activity-card"
                data-kind="attention"
                data-item={shown().item.id}
                title={shown().prompt}
                onClick={tryAttention}
              >
                <strong class="vask-activity-label">{shown().item.label}</strong>
                <span class="vask-activity-tip">{shown().item.evidence.join("；")}</span>
              </button>
              <button
                type="button"
                class="vask-activity-acknowledge"
                data-item={shown().item.id}
                onClick={() => activity.acknowledge(shown().item.id)}
              >
                {activityText("home.activity.acknowledge")}
              </button>
            </div>
          )}
        </Match>
        <Match when={state().phase === "attention"}>
          <div class="vask-activity-card" data-kind="placeholder" aria-busy={state().busy}>
            <strong class="vask-activity-label">
              {state().busy ? activityText("home.activity.busyTitle") : activityText("home.activity.idleTitle")}
            </strong>
            <span class="vask-activity-tip">
              {state().busy
                ? activityText("home.activity.busyBody")
                : partial()
                  ? activityText("home.activity.idlePartial")
                  : activityText("home.activity.idleBody")}
            </span>
          </div>
        </Match>
      </Switch>
      <Show when={state().storageWarning}>
        {(warning) => (
          <p class="vask-activity-warning" role="status">
            {warning()}
          </p>
        )}
      </Show>
    </div>
  );
}

/** Connected, on screen, not inside an inert or hidden element, in a visible document. */
function isShown(element: HTMLElement): boolean {
  if (!element.isConnected || document.visibilityState !== "visible") return false;
  if (element.closest("[inert], [hidden], [aria-hidden='true']")) return false;
  const box = element.getBoundingClientRect();
  return (
    box.width > 0 &&
    box.height > 0 &&
    box.bottom > 0 &&
    box.right > 0 &&
    box.top < window.innerHeight &&
    box.left < window.innerWidth
  );
}
