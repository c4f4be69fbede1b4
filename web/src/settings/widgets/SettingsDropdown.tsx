import Check from "lucide-solid/icons/check";
import ChevronDown from "lucide-solid/icons/chevron-down";
import { For, Show } from "solid-js";
import { DropdownButton } from "../../ui/Dropdown";

export interface DropdownOption<T extends string = string> {
  value: T;
  label: string;
  tip?: string;
}

/** The label a dropdown shows for its value: the chosen option's, else the value itself. */
export function dropdownLabel(options: readonly DropdownOption[], value: string): string {
  return options.find((option) => option.value === value)?.label ?? value;
}

export function SettingsDropdown<T extends string>(props: {
  options: readonly DropdownOption<T>[];
  value: T;
  onChange: (value: T) => void;
  /** Fills the row instead of sizing to its label. */
  block?: boolean;
  width?: number;
  disabled?: boolean;
  ariaLabel?: string;
}) {
  return (
    <DropdownButton
      class={`tond-settings-dropdown ${props.block ? "tond-settings-dropdown--block" : ""}`}
      panelClass="tond-settings-dropdown-panel"
      popup="listbox"
      buttonClass="tond-settings-dropdown-button"
      label={props.ariaLabel}
      disabled={props.disabled}
      face={
        <>
          <span class="tond-settings-dropdown-label">{dropdownLabel(props.options, props.value)}</span>
          <ChevronDown size={12} aria-hidden="true" />
        </>
      }
    >
      {(close) => (
        <ul class="tond-settings-dropdown-list" role="listbox" style={{ width: `${props.width ?? 220}px` }}>
          <For each={props.options}>
            {(option) => (
              <li
                role="option"
                class="tond-settings-dropdown-option"
                aria-selected={option.value === props.value}
                title={option.tip}
                onClick={() => {
                  props.onChange(option.value);
                  close();
                }}
              >
                <span>{option.label}</span>
                <Show when={option.value === props.value}>
                  <Check size={12} aria-hidden="true" />
                </Show>
              </li>
            )}
          </For>
        </ul>
      )}
    </DropdownButton>
  );
}
