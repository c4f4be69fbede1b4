import { For, Show } from "solid-js";
import { t } from "../i18n";
import { Dropdown } from "../ui/Dropdown";
import { type ThinkingLevel, thinkingChoices } from "./thinking";
import "./models.css";

export interface ThinkingPickerProps {
  /** The chosen model; its levels are the choices besides "off". */
  model: { capabilities: { reasoningLevels: readonly string[] } } | undefined;
  value: ThinkingLevel;
  onChange(level: ThinkingLevel): void;
  disabled?: boolean;
}

/** A chip with the thinking level; a model without levels offers none and says so. */
export function ThinkingPicker(props: ThinkingPickerProps) {
  const choices = () => thinkingChoices(props.model);
  const reasons = () => choices().length > 1;
  return (
    <Dropdown
      class="vask-thinking-picker"
      panelClass="vask-thinking-panel"
      trigger={(open, toggle) => (
        <button
          type="button"
          class="vask-chip vask-thinking-chip"
          aria-haspopup="listbox"
          aria-expanded={open()}
          title={reasons() ? t("home.thinking") : t("model.noReasoning")}
          disabled={props.disabled || !reasons()}
          onClick={toggle}
        >
          <Show when={reasons()} fallback={t("model.noReasoning")}>
            {t(`thinking.${props.value}`)}
          </Show>
        </button>
      )}
    >
      {(close) => (
        <ul role="listbox" aria-label={t("home.thinking")} class="vask-thinking-list">
          <For each={choices()}>
            {(level) => (
              <li
                role="option"
                tabIndex={0}
                class="vask-thinking-row"
                aria-selected={level === props.value}
                data-level={level}
                onClick={() => {
                  props.onChange(level);
                  close();
                }}
                onKeyDown={(event) => {
                  if (event.key !== "Enter" && event.key !== " ") return;
                  event.preventDefault();
                  props.onChange(level);
                  close();
                }}
              >
                {t(`thinking.${level}`)}
              </li>
            )}
          </For>
        </ul>
      )}
    </Dropdown>
  );
}
