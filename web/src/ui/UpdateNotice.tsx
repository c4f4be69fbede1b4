import { For, Show } from "solid-js";
import "./updateNotice.css";

// The look of an update notice: the desktop's own and the mini-apps' speak alike, bottom right,
// announced politely to assistive technology.

export interface UpdateNoticeAction {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  /** "primary" draws the main button; the others are quieter. */
  kind?: "primary" | "secondary" | "link";
}

export interface UpdateNoticeProps {
  tone: "info" | "success" | "muted" | "error";
  title: string;
  message: string;
  details?: string;
  /** A progress bar of this width in percent, when given. */
  progress?: number;
  actions: UpdateNoticeAction[];
}

export function UpdateNotice(props: UpdateNoticeProps) {
  return (
    <div class={`vask-update-notice vask-update-notice--${props.tone}`} role="status" aria-live="polite">
      <div class="vask-update-notice__title">{props.title}</div>
      <div class="vask-update-notice__message">{props.message}</div>
      <Show when={props.details}>
        <div class="vask-update-notice__details">{props.details}</div>
      </Show>
      <Show when={props.progress !== undefined}>
        <div class="vask-update-notice__progress">
          <div class="vask-update-notice__progress-bar" style={{ width: `${props.progress}%` }} />
        </div>
      </Show>
      <div class="vask-update-notice__actions">
        <For each={props.actions}>
          {(action) => (
            <button
              type="button"
              class={`vask-update-notice__button vask-update-notice__button--${action.kind ?? "secondary"}`}
              disabled={action.disabled}
              onClick={() => action.onClick()}
            >
              {action.label}
            </button>
          )}
        </For>
      </div>
    </div>
  );
}
