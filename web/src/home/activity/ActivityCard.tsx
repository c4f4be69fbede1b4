import { Match, Show, Switch } from "solid-js";
import { t } from "../../i18n";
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
    if (!activity.activate(id, (prompt) => props.append(prompt))) props.toast(t("home.activity.fillFailed"), "error");
  }

  return (
    <div class="vask-activity" data-phase={state().phase}>
      <Switch>
        <Match when={state().phase === "error"}>
          <div class="vask-activity-card" data-kind="error" role="alert">
            <span>{state().error}</span>
            <button type="button" onClick={() => activity.enter()}>
              {t("common.retry")}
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
              <span class="vask-activity-eyebrow">{t("home.activity.starterTitle")}</span>
              <strong class="vask-activity-label">{journey().label}</strong>
              <span class="vask-activity-tip">{journey().tip}</span>
            </button>
          )}
        </Match>
        <Match when={state().phase === "attention"}>
          <div class="vask-activity-card" data-kind="placeholder" aria-busy={state().busy}>
            <strong class="vask-activity-label">
              {state().busy ? t("home.activity.busyTitle") : t("home.activity.idleTitle")}
            </strong>
            <span class="vask-activity-tip">
              {state().busy ? t("home.activity.busyBody") : t("home.activity.idleBody")}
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
