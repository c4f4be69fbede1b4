import { type JSX, For, Show } from "solid-js";
import { Spinner } from "./layout";

export function SettingsSwitch(props: {
  checked: boolean;
  onChange: (next: boolean) => void;
  title?: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      class="tond-settings-switch"
      classList={{ "tond-settings-switch--on": props.checked }}
      aria-checked={props.checked}
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
    >
      <span class="tond-settings-switch-knob" />
    </button>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

export function SettingsSegmented<T extends string>(props: {
  options: readonly SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  return (
    <div class="tond-settings-segmented" role="radiogroup">
      <For each={props.options}>
        {(option) => (
          <button
            type="button"
            role="radio"
            aria-checked={option.value === props.value}
            class="tond-settings-segment"
            classList={{ "tond-settings-segment--on": option.value === props.value }}
            disabled={props.disabled}
            onClick={() => props.onChange(option.value)}
          >
            {option.label}
          </button>
        )}
      </For>
    </div>
  );
}

export function SettingsTag(props: { accent?: boolean; class?: string; title?: string; children?: JSX.Element }) {
  return (
    <span
      class={`tond-settings-tag ${props.class ?? ""}`}
      classList={{ "tond-settings-tag--accent": !!props.accent }}
      title={props.title}
    >
      {props.children}
    </span>
  );
}

export function StatusDot(props: { on: boolean; title?: string }) {
  return (
    <span
      class="tond-settings-dot"
      classList={{ "tond-settings-dot--on": props.on }}
      title={props.title}
      aria-label={props.title}
    />
  );
}

export function SmallButton(props: {
  onClick: () => void;
  busy?: boolean;
  disabled?: boolean;
  variant?: "primary" | "danger";
  title?: string;
  class?: string;
  children?: JSX.Element;
}) {
  return (
    <button
      type="button"
      class={`tond-settings-btn ${props.variant ? `tond-settings-btn--${props.variant}` : ""} ${props.class ?? ""}`}
      title={props.title}
      disabled={props.disabled || props.busy}
      aria-busy={props.busy || undefined}
      onClick={() => props.onClick()}
    >
      <Show when={props.busy}>
        <Spinner size={12} />
      </Show>
      {props.children}
    </button>
  );
}

export function SettingsTextInput(props: {
  value: string;
  onInput?: (value: string) => void;
  onBlur?: (value: string) => void;
  onFocus?: () => void;
  type?: "text" | "password";
  placeholder?: string;
  mono?: boolean;
  disabled?: boolean;
  class?: string;
  ariaLabel?: string;
  onKeyDown?: (event: KeyboardEvent & { currentTarget: HTMLInputElement }) => void;
}) {
  return (
    <input
      class={`tond-settings-input ${props.class ?? ""}`}
      classList={{ "tond-settings-input--mono": !!props.mono }}
      type={props.type ?? "text"}
      value={props.value}
      placeholder={props.placeholder}
      aria-label={props.ariaLabel ?? props.placeholder}
      disabled={props.disabled}
      spellcheck={false}
      autocomplete="off"
      onInput={(e) => props.onInput?.(e.currentTarget.value)}
      onBlur={(e) => props.onBlur?.(e.currentTarget.value)}
      onFocus={() => props.onFocus?.()}
      onKeyDown={(e) => props.onKeyDown?.(e)}
    />
  );
}
