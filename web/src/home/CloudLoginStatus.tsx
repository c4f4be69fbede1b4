import { Show } from "solid-js";
import type { AuthIssue } from "../auth/guardState";
import { t } from "../i18n";

// A sign-in that still works here but no longer reaches the cloud: the phone cannot reach this
// computer until the user signs in again.

export function CloudLoginStatus(props: { issue: AuthIssue | null; reauthenticate(): void }) {
  return (
    <Show when={props.issue}>
      {(issue) => (
        <div class="vask-home-notice" data-home-cloud-login-status={issue().state ?? ""} role="status">
          <span>
            {issue().state === "cloud_env_mismatch" ? t("home.cloudLogin.mismatch") : t("home.cloudLogin.expired")}
          </span>
          <span>· {t("home.cloudLogin.impact")}</span>
          <button type="button" onClick={() => props.reauthenticate()}>
            {t("home.cloudLogin.reauthenticate")}
          </button>
        </div>
      )}
    </Show>
  );
}
