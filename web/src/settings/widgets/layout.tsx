import LoaderCircle from "lucide-solid/icons/loader-circle";
import TriangleAlert from "lucide-solid/icons/triangle-exclamation-point";
import { type JSX, Show } from "solid-js";
import { t } from "../../i18n";

/** A titled block of a settings section, with optional actions on the right of its title. */
export function SettingsSection(props: { title: string; actions?: JSX.Element; children?: JSX.Element }) {
  return (
    <section class="tond-settings-section">
      <header class="tond-settings-section-head">
        <h2 class="tond-settings-section-title">{props.title}</h2>
        <Show when={props.actions}>
          <div class="tond-settings-section-actions">{props.actions}</div>
        </Show>
      </header>
      <div class="tond-settings-section-content">{props.children}</div>
    </section>
  );
}

export function SettingsCard(props: { class?: string; children?: JSX.Element }) {
  return <div class={`tond-settings-card ${props.class ?? ""}`}>{props.children}</div>;
}

export function SettingsRow(props: { label: JSX.Element; tip?: JSX.Element; children?: JSX.Element }) {
  return (
    <div class="tond-settings-row">
      <div class="tond-settings-row-text">
        <div class="tond-settings-row-label">{props.label}</div>
        <Show when={props.tip}>
          <div class="tond-settings-row-tip">{props.tip}</div>
        </Show>
      </div>
      <div class="tond-settings-row-control">{props.children}</div>
    </div>
  );
}

export function Spinner(props: { size?: number }) {
  return <LoaderCircle class="tond-settings-spin" size={props.size ?? 14} aria-hidden="true" />;
}

export function SettingsLoading() {
  return (
    <div class="tond-settings-loading" role="status">
      <Spinner />
      <span>{t("home.loading")}</span>
    </div>
  );
}

export function SettingsError(props: { message: string; onRetry?: () => void }) {
  return (
    <div class="tond-settings-error" role="alert">
      <TriangleAlert size={14} aria-hidden="true" />
      <span class="tond-settings-error-text" title={props.message}>
        {props.message}
      </span>
      <Show when={props.onRetry}>
        <button type="button" class="tond-settings-btn" onClick={() => props.onRetry?.()}>
          {t("common.retry")}
        </button>
      </Show>
    </div>
  );
}
